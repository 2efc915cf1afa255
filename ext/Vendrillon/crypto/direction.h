// Which way a cipher runs. One enum for OpenSSL's cipher and the chains
// built on it (the stitched kernel, below them, has one of its own that the
// chains translate to): encrypting a chain also authenticates what it
// wrote, decrypting authenticates what it reads.
#pragma once

namespace vendrillon::crypto {

enum class Direction { encrypt, decrypt };

}  // namespace vendrillon::crypto
