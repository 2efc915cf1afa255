// Descriptor I/O shared by the streams and SafeOutputFile. Internal to the
// engine; not part of its public headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace vendrillon::io::posix {

// errno as an error code, for IoError.
std::error_code lastError() noexcept;

// One read(2), retried when a signal interrupts it; may return fewer bytes
// than asked, 0 only at the end. Throws IoError.
std::size_t readSome(int fd, std::uint8_t* out, std::size_t n);

// Moves a regular file's offset `n` bytes on; false, and nothing moved, for
// anything else (a pipe, a terminal) or an offset that would overflow.
bool skipAhead(int fd, std::uint64_t n) noexcept;

// write(2) until every byte is out: pipes and signals may take fewer at once.
// Throws IoError.
void writeAll(int fd, const std::uint8_t* data, std::size_t n);

}  // namespace vendrillon::io::posix
