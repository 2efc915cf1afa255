// Where the writers' random draws come from: the system's source, or one a
// test hands in so that the bytes written can be compared with known ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vendrillon {

// Where the encryptor's random draws come from.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills `out` with `n` random bytes; throws CipherError if it cannot.
    virtual void fill(std::uint8_t* out, std::size_t n) = 0;
};

// The operating system's cryptographic random source (through OpenSSL).
RandomSource& systemRandom();

}  // namespace vendrillon
