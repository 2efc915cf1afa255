// Fixed, counting "random" draws (0, 1, 2, ...): the fuzz targets and the
// seed maker must produce the same files every run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vendrillon/random.h"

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
