// The stitched chain: whole blocks go to the kernel's loops, a partial block
// waits for the next call, and the tag comes once the chain ends on a block
// boundary.
#include "Vendrillon/stitched/chain.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

namespace vendrillon::stitched {

Chain::Chain(Direction direction, const std::uint8_t* key, const std::uint8_t* iv)
    : direction_(direction)
    , mac_(key, aes256KeySize)
{
    RoundKeys encryption;
    expandEncryptionKeys(key, encryption);
    if (direction == Direction::encrypt)
        std::memcpy(keys_.bytes, encryption.bytes, sizeof keys_.bytes);
    else
        deriveDecryptionKeys(encryption, keys_);
    std::memcpy(link_, iv, aesBlock);
}

Chain::~Chain()
{
    OPENSSL_cleanse(link_, sizeof link_);
    OPENSSL_cleanse(carry_, sizeof carry_);
}

std::size_t Chain::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    std::size_t written = 0;
    if (carried_ > 0) {
        if (!fillBlock(carry_, carried_, aesBlock, in, n))
            return 0;
        wholeBlocks(carry_, aesBlock, out);
        written = aesBlock;
        carried_ = 0;
    }
    const std::size_t whole = n / aesBlock * aesBlock;
    wholeBlocks(in, whole, out + written);
    carried_ = n - whole;
    if (carried_ > 0)
        std::memcpy(carry_, in + whole, carried_);
    return written + whole;
}

bool Chain::finish(std::uint8_t* tag)
{
    if (carried_ > 0)
        return false;
    mac_.finish(tag);
    return true;
}

void Chain::wholeBlocks(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    if (n == 0)
        return;
    if (direction_ == Direction::encrypt)
        seal(in, n, out);
    else
        open(in, n, out);
}

// The stitched loop needs the inner hash at a block boundary: single blocks
// take it there, and single blocks finish what is left over.
void Chain::seal(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    ShaNiSha256& hash = mac_.inner();
    std::size_t done = 0;
    for (; done < n && !hash.atBlockBoundary(); done += aesBlock) {
        cbcEncrypt(keys_, link_, in + done, out + done, 1);
        hash.update(out + done, aesBlock);
    }
    const std::size_t groups = (n - done) / sealGroup;
    sealGroups(keys_, link_, hash.state(), in + done, out + done, groups);
    hash.countCompressed(groups * sealGroup);
    done += groups * sealGroup;
    cbcEncrypt(keys_, link_, in + done, out + done, (n - done) / aesBlock);
    hash.update(out + done, n - done);
}

// As seal, with the hash taking each block before its plaintext may
// overwrite it.
void Chain::open(const std::uint8_t* in, std::size_t n, std::uint8_t* out)
{
    ShaNiSha256& hash = mac_.inner();
    std::size_t done = 0;
    for (; done < n && !hash.atBlockBoundary(); done += aesBlock) {
        hash.update(in + done, aesBlock);
        cbcDecrypt(keys_, link_, in + done, out + done, 1);
    }
    const std::size_t groups = (n - done) / openGroup;
    openGroups(keys_, link_, hash.state(), in + done, out + done, groups);
    hash.countCompressed(groups * openGroup);
    done += groups * openGroup;
    hash.update(in + done, n - done);
    cbcDecrypt(keys_, link_, in + done, out + done, (n - done) / aesBlock);
}

}  // namespace vendrillon::stitched
