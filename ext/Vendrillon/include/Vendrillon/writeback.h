// Starting the writeback of an output file while it is still being written.
// Internal to the engine; SafeOutputFile uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vendrillon {

// Left alone, the kernel holds a freshly written file's pages dirty until
// memory runs short or a timer fires, and the final fsync then waits for the
// whole file to reach the disk after all the work is done. Handing each
// finished stretch to the disk as soon as it is complete lets the disk work
// while the next stretch is computed, so that the sync waits only for the
// tail. Before a stretch is started, the one before it is waited for: dirty
// pages then stay within two stretches however large the file grows.
//
// Nothing here decides durability: a failed writeback is reported by the
// fsync that follows (the kernel keeps the error for it), so every failure is
// ignored, and a file system that cannot do it at all is not asked again.
class EarlyWriteback {
public:
    static constexpr std::uint64_t defaultStretch = std::uint64_t{8} * 1024 * 1024;

    explicit EarlyWriteback(std::uint64_t stretch = defaultStretch) noexcept
        : stretch_(stretch)
    { }

    // Called after `n` more bytes were written to `fd` at its end.
    void wrote(int fd, std::size_t n) noexcept;

    // Bytes handed to the disk so far (a multiple of the stretch).
    std::uint64_t started() const noexcept { return started_; }

private:
    std::uint64_t stretch_;
    std::uint64_t written_ = 0;
    std::uint64_t waitedFor_ = 0;  // everything before this is on its way or on the disk
    std::uint64_t started_ = 0;    // everything before this was handed to the disk
    bool supported_ = true;
};

}  // namespace vendrillon
