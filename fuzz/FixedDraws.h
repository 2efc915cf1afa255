// Fixed, counting "random" draws (0, 1, 2, ...): the fuzz targets and the
// seed maker must produce the same files every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Vendrillon/vendrillon.h"

class FixedDraws : public vendrillon::RandomSource {
public:
    void fill(std::uint8_t* out, std::size_t n) override
    {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = next_++;
    }

private:
    std::uint8_t next_ = 0;
};

// Encrypts into version 2, or version 3 with one iteration, with these draws:
// the same file every run.
inline std::vector<std::uint8_t> encryptWithFixedDraws(const std::vector<std::uint8_t>& plain,
                                                       const char* password, std::size_t chunkSize,
                                                       bool version3)
{
    vendrillon::MemorySource source(plain);
    vendrillon::MemorySink sink;
    FixedDraws draws;
    if (version3)
        vendrillon::encryptStreamV3(source, sink, password, chunkSize, 1, draws);
    else
        vendrillon::encryptStream(source, sink, password, chunkSize, draws);
    return sink.bytes();
}
