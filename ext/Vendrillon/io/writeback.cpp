// Early writeback through sync_file_range where Linux has it; elsewhere it
// does nothing, and the final fsync does all the work.
#include "Vendrillon/writeback.h"

#include <cerrno>
#include <fcntl.h>

namespace vendrillon {
namespace {

#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)

// Interrupted calls are simply retried: the range is still wanted.
bool syncRange(int fd, std::uint64_t from, std::uint64_t to, unsigned int flags) noexcept
{
    int result = 0;
    do {
        result = ::sync_file_range(fd, static_cast<off64_t>(from), static_cast<off64_t>(to - from), flags);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

constexpr unsigned int waitForRange =
    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
constexpr unsigned int startRange = SYNC_FILE_RANGE_WRITE;
constexpr bool writebackAvailable = true;

#else

bool syncRange(int, std::uint64_t, std::uint64_t, unsigned int) noexcept
{
    return false;
}
constexpr unsigned int waitForRange = 0;
constexpr unsigned int startRange = 0;
constexpr bool writebackAvailable = false;

#endif

}  // namespace

void EarlyWriteback::wrote(int fd, std::size_t n) noexcept
{
    written_ += n;
    if (!writebackAvailable || !supported_ || written_ - started_ < stretch_)
        return;
    const std::uint64_t end = written_ - (written_ - started_) % stretch_;
    // A pipe, or a file system with no writeback of its own, says so at once
    // (ESPIPE, EINVAL, ENOSYS); any other error the fsync will see again.
    const auto refused = [this] {
        if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            supported_ = false;
    };
    if (waitedFor_ < started_ && !syncRange(fd, waitedFor_, started_, waitForRange))
        refused();
    waitedFor_ = started_;
    if (supported_ && !syncRange(fd, started_, end, startRange))
        refused();
    started_ = end;
}

}  // namespace vendrillon
