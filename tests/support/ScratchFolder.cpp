/*
 * Creates and removes scratch folders, switches the working folder for one scope, and reads and
 * writes whole files in binary. ScratchFolder and WorkingFolder undo their change in their
 * destructors, passing an error_code there so that destruction never throws; failures on creation
 * or on file access throw runtime_error instead.
 */
#include "support/ScratchFolder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tandemvale::testsupport {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const fs::path& parent, std::string_view prefix)
{
    const fs::path under = parent.empty() ? fs::temp_directory_path() : parent;
    std::string pattern = (under / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp rewrites the trailing "XXXXXX" in place, so the pattern must be a writable buffer,
    // and path_ takes the rewritten name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

WorkingFolder::WorkingFolder(const fs::path& folder)
    : previous_(fs::current_path())
{
    fs::current_path(folder);
}

WorkingFolder::~WorkingFolder()
{
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::string sampleBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace tandemvale::testsupport
