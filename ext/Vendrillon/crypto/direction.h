// Which way a cipher runs. One enum for the OpenSSL chain, the stitched
// kernel's and the chains built on them: encrypting a chain also
// authenticates what it wrote, decrypting authenticates what it reads.
#pragma once

namespace vendrillon::crypto {

enum class Direction { encrypt, decrypt };

}  // namespace vendrillon::crypto
