// The code that runs on the AES and SHA instructions: the key schedule, CBC
// in both directions, the SHA-256 compression and the stitched loops. Each
// function is compiled for the instructions it uses, and runs only where
// supported() found them.
#include "Vendrillon/stitched/kernel.h"

#include <openssl/crypto.h>

#include <cpuid.h>
#include <immintrin.h>

// Each function that uses the instructions says so itself; the file is
// compiled for generic x86-64 like the rest, and supported() guards the way in.
#define STITCHED_TARGET __attribute__((target("aes,sha,sse4.1")))

namespace vendrillon::stitched {
namespace {

bool cpuHasInstructions() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    const bool aes = (ecx & bit_AES) != 0;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    const bool sha = (ebx & bit_SHA) != 0;
    return aes && ssse3 && sse41 && sha;
}

// ---- AES-256 -----------------------------------------------------------------

struct Schedule {
    __m128i key[aes256Rounds + 1];
};

STITCHED_TARGET inline __m128i load(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

STITCHED_TARGET inline void store(std::uint8_t* at, __m128i value)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// The working copy of the round keys may have gone to the stack.
inline void wipe(Schedule& schedule)
{
    OPENSSL_cleanse(&schedule, sizeof schedule);
}

STITCHED_TARGET inline Schedule loadSchedule(const RoundKeys& keys)
{
    Schedule schedule;
    for (std::size_t i = 0; i <= aes256Rounds; ++i)
        schedule.key[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(keys.bytes + i * aesBlock));
    return schedule;
}

// w[i-8] ^ w[i-7] ^ ... folded into each word of the previous key of the
// same parity: the running xor of the key expansion.
STITCHED_TARGET inline __m128i spreadWords(__m128i key)
{
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, _mm_slli_si128(key, 4));
}

// Even round keys take RotWord, SubWord and the round constant of the last
// word before them; odd ones only SubWord.
template <int roundConstant>
STITCHED_TARGET inline __m128i nextEvenKey(__m128i previousEven, __m128i previousOdd)
{
    const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(previousOdd, roundConstant), 0xFF);
    return _mm_xor_si128(spreadWords(previousEven), assist);
}

STITCHED_TARGET inline __m128i nextOddKey(__m128i previousOdd, __m128i even)
{
    const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0), 0xAA);
    return _mm_xor_si128(spreadWords(previousOdd), assist);
}

// Round keys `even` and, but for the last, the odd one after it.
template <int roundConstant>
STITCHED_TARGET inline void addRoundKeys(Schedule& s, std::size_t even)
{
    s.key[even] = nextEvenKey<roundConstant>(s.key[even - 2], s.key[even - 1]);
    if (even < aes256Rounds)
        s.key[even + 1] = nextOddKey(s.key[even - 1], s.key[even]);
}

// The block already whitened with the first round key.
STITCHED_TARGET inline __m128i encryptRounds(const Schedule& s, __m128i block)
{
    for (std::size_t round = 1; round < aes256Rounds; ++round)
        block = _mm_aesenc_si128(block, s.key[round]);
    return _mm_aesenclast_si128(block, s.key[aes256Rounds]);
}

// The next CBC ciphertext block. The plaintext's whitening does not wait on
// the chain, so the chain's path is one xor and the fourteen rounds.
STITCHED_TARGET inline __m128i encryptLink(const Schedule& s, __m128i chain, const std::uint8_t* plain)
{
    const __m128i whitened = _mm_xor_si128(load(plain), s.key[0]);
    return encryptRounds(s, _mm_xor_si128(whitened, chain));
}

// ---- SHA-256 -----------------------------------------------------------------

alignas(16) constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The SHA instructions keep the state as two registers, ABEF and CDGH.
struct ShaRegisters {
    __m128i abef;
    __m128i cdgh;
};

STITCHED_TARGET inline ShaRegisters loadState(const ShaState state)
{
    const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    return {_mm_alignr_epi8(badc, efgh, 8), _mm_blend_epi16(efgh, badc, 0xF0)};
}

STITCHED_TARGET inline void storeState(ShaState state, const ShaRegisters& registers)
{
    const __m128i feba = _mm_shuffle_epi32(registers.abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(registers.cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

STITCHED_TARGET inline void compressBlock(ShaRegisters& state, const std::uint8_t* data)
{
    const __m128i bigEndianWords = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // Four words of the message schedule each; slot q % 4 holds words 4q to 4q+3.
    __m128i words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = _mm_shuffle_epi8(load(data + 16 * i), bigEndianWords);
    const ShaRegisters saved = state;
#pragma GCC unroll 16
    for (int quad = 0; quad < 16; ++quad) {
        __m128i& current = words[quad & 3];
        if (quad >= 4) {
            // W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16]
            const __m128i previous = words[(quad + 3) & 3];
            const __m128i sevenBack = _mm_alignr_epi8(previous, words[(quad + 2) & 3], 4);
            const __m128i partial = _mm_sha256msg1_epu32(current, words[(quad + 1) & 3]);
            current = _mm_sha256msg2_epu32(_mm_add_epi32(partial, sevenBack), previous);
        }
        const __m128i withConstants = _mm_add_epi32(
            current, _mm_load_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * quad)));
        state.cdgh = _mm_sha256rnds2_epu32(state.cdgh, state.abef, withConstants);
        state.abef = _mm_sha256rnds2_epu32(state.abef, state.cdgh, _mm_shuffle_epi32(withConstants, 0x0E));
    }
    state.abef = _mm_add_epi32(state.abef, saved.abef);
    state.cdgh = _mm_add_epi32(state.cdgh, saved.cdgh);
}

// About 1 KiB ahead: enough for the hardware to have the line by the time
// the loops get there, measured on large in-memory buffers.
constexpr std::size_t prefetchDistance = 1024;

STITCHED_TARGET inline void prefetch(const std::uint8_t* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(at + prefetchDistance), _MM_HINT_T0);
}

}  // namespace

bool supported() noexcept
{
    static const bool has = cpuHasInstructions();
    return has;
}

RoundKeys::~RoundKeys()
{
    OPENSSL_cleanse(bytes, sizeof bytes);
}

STITCHED_TARGET void expandEncryptionKeys(const std::uint8_t* key, RoundKeys& encryption) noexcept
{
    Schedule s;
    s.key[0] = load(key);
    s.key[1] = load(key + aesBlock);
    addRoundKeys<0x01>(s, 2);
    addRoundKeys<0x02>(s, 4);
    addRoundKeys<0x04>(s, 6);
    addRoundKeys<0x08>(s, 8);
    addRoundKeys<0x10>(s, 10);
    addRoundKeys<0x20>(s, 12);
    addRoundKeys<0x40>(s, 14);
    for (std::size_t i = 0; i <= aes256Rounds; ++i)
        store(encryption.bytes + i * aesBlock, s.key[i]);
    wipe(s);
}

STITCHED_TARGET void deriveDecryptionKeys(const RoundKeys& encryption, RoundKeys& decryption) noexcept
{
    const std::uint8_t* const last = encryption.bytes + aes256Rounds * aesBlock;
    store(decryption.bytes, load(last));
    for (std::size_t i = 1; i < aes256Rounds; ++i)
        store(decryption.bytes + i * aesBlock, _mm_aesimc_si128(load(last - i * aesBlock)));
    store(decryption.bytes + aes256Rounds * aesBlock, load(encryption.bytes));
}

STITCHED_TARGET void cbcEncrypt(const RoundKeys& keys, std::uint8_t* chain, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks) noexcept
{
    Schedule s = loadSchedule(keys);
    __m128i link = load(chain);
    for (std::size_t i = 0; i < blocks; ++i) {
        link = encryptLink(s, link, in + i * aesBlock);
        store(out + i * aesBlock, link);
    }
    store(chain, link);
    wipe(s);
}

namespace {

// CBC decryption does not chain through the cipher, so eight blocks go
// through the rounds side by side: enough to fill the AES unit's pipeline.
// All eight are loaded before any plaintext is stored, so `out` may be `in`.
STITCHED_TARGET inline __m128i decryptEight(const Schedule& s, __m128i link, const std::uint8_t* in,
                                            std::uint8_t* out)
{
    __m128i cipher[8], block[8];
    for (int i = 0; i < 8; ++i) {
        cipher[i] = load(in + i * aesBlock);
        block[i] = _mm_xor_si128(cipher[i], s.key[0]);
    }
    for (std::size_t round = 1; round < aes256Rounds; ++round)
        for (int i = 0; i < 8; ++i)
            block[i] = _mm_aesdec_si128(block[i], s.key[round]);
    for (int i = 0; i < 8; ++i) {
        const __m128i previous = i == 0 ? link : cipher[i - 1];
        store(out + i * aesBlock,
              _mm_xor_si128(_mm_aesdeclast_si128(block[i], s.key[aes256Rounds]), previous));
    }
    return cipher[7];
}

STITCHED_TARGET inline __m128i decryptOne(const Schedule& s, __m128i link, const std::uint8_t* in,
                                          std::uint8_t* out)
{
    const __m128i cipher = load(in);
    __m128i block = _mm_xor_si128(cipher, s.key[0]);
    for (std::size_t round = 1; round < aes256Rounds; ++round)
        block = _mm_aesdec_si128(block, s.key[round]);
    store(out, _mm_xor_si128(_mm_aesdeclast_si128(block, s.key[aes256Rounds]), link));
    return cipher;
}

}  // namespace

STITCHED_TARGET void cbcDecrypt(const RoundKeys& keys, std::uint8_t* chain, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks) noexcept
{
    Schedule s = loadSchedule(keys);
    __m128i link = load(chain);
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8)
        link = decryptEight(s, link, in + i * aesBlock, out + i * aesBlock);
    for (; i < blocks; ++i)
        link = decryptOne(s, link, in + i * aesBlock, out + i * aesBlock);
    store(chain, link);
    wipe(s);
}

STITCHED_TARGET void sha256Compress(ShaState state, const std::uint8_t* data, std::size_t blocks) noexcept
{
    ShaRegisters registers = loadState(state);
    for (std::size_t i = 0; i < blocks; ++i)
        compressBlock(registers, data + i * shaBlock);
    storeState(state, registers);
}

namespace {

// What the stitched loops keep in registers, from and back to memory.
struct LoopRegisters {
    Schedule schedule;
    ShaRegisters hash;
    __m128i link;
};

STITCHED_TARGET inline LoopRegisters enterLoop(const RoundKeys& keys, const std::uint8_t* chain,
                                               const ShaState state)
{
    return {loadSchedule(keys), loadState(state), load(chain)};
}

STITCHED_TARGET inline void leaveLoop(LoopRegisters& loop, std::uint8_t* chain, ShaState state)
{
    store(chain, loop.link);
    storeState(state, loop.hash);
    wipe(loop.schedule);
}

}  // namespace

// Four CBC blocks, then the SHA-256 block of the four before them. The hash
// of the previous group does not depend on the chain, so out-of-order
// execution runs it in the gaps the chain's latency leaves; interleaving
// single rounds by hand gained little over that.
STITCHED_TARGET void sealGroups(const RoundKeys& keys, std::uint8_t* chain, ShaState state,
                                const std::uint8_t* in, std::uint8_t* out, std::size_t groups) noexcept
{
    if (groups == 0)
        return;
    LoopRegisters loop = enterLoop(keys, chain, state);
    for (std::size_t g = 0; g < groups; ++g, in += sealGroup, out += sealGroup) {
        prefetch(in);
        for (std::size_t i = 0; i < sealGroup; i += aesBlock) {
            loop.link = encryptLink(loop.schedule, loop.link, in + i);
            store(out + i, loop.link);
        }
        if (g > 0)
            compressBlock(loop.hash, out - sealGroup);
    }
    compressBlock(loop.hash, out - sealGroup);
    leaveLoop(loop, chain, state);
}

// Eight blocks decrypted in parallel and the two SHA-256 blocks they make.
// The hash reads the ciphertext before the plaintext is stored over it.
STITCHED_TARGET void openGroups(const RoundKeys& keys, std::uint8_t* chain, ShaState state,
                                const std::uint8_t* in, std::uint8_t* out, std::size_t groups) noexcept
{
    LoopRegisters loop = enterLoop(keys, chain, state);
    for (std::size_t g = 0; g < groups; ++g, in += openGroup, out += openGroup) {
        prefetch(in);
        prefetch(in + shaBlock);
        compressBlock(loop.hash, in);
        compressBlock(loop.hash, in + shaBlock);
        loop.link = decryptEight(loop.schedule, loop.link, in, out);
    }
    leaveLoop(loop, chain, state);
}

}  // namespace vendrillon::stitched
