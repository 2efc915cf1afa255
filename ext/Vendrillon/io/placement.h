// Putting a finished file at its final name without ever replacing another:
// SafeOutputFile's commit when the caller keeps existing files. Internal to
// the engine; not part of its public headers.
#pragma once

#include <string>

namespace vendrillon::io::placement {

enum class Outcome {
    placed,
    exists,       // something is at the name: it stays as it was
    unsupported,  // the file system can only add a name by replacing
    failed,       // errno says why
};

// A named temporary file `from`, moved to `to` in one step where the file
// system can rename without replacing, else linked there and its temporary
// name removed.
Outcome moveNamedFile(const std::string& from, const std::string& to) noexcept;

// A file with no name (O_TMPFILE), open as `fd`, given the name `to`.
Outcome nameUnnamedFile(int fd, const std::string& to) noexcept;

// Test seam: afterwards, every file system acts as one that lacks what is
// named here.
enum class Missing { nothing, renameWithoutReplacing, renameAndLinks };
void pretendMissingForTests(Missing missing) noexcept;

}  // namespace vendrillon::io::placement
