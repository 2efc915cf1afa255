// What every part of tandemvale-bench shares: its options and the constants
// of its runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandemvale::bench {

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t blockSize = 64 * 1024;  // the raw rates' block, and the engine's chunk
constexpr std::string_view password = "bench password";

struct Options {
    std::size_t throughputMiB = 256;
    std::size_t memoryMiB = 1024;
    int repeats = 5;
    std::string folder;
};

}  // namespace tandemvale::bench
