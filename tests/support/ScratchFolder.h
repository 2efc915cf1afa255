// Real files for the tests and the benchmark: a scratch folder that goes away
// with its contents, a working folder for one scope, and whole-file reads
// and writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tandemvale::testsupport {

// A fresh folder, removed with its contents when the object goes. It lies
// under the system's temporary folder, or under `parent` when one is given.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent = {},
                           std::string_view prefix = "tandemvale-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes `folder` the working folder for its lifetime, for tests of relative
// paths, and goes back to the previous one afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// True for anything at `path`, a dangling link included.
bool exists(const std::string& path);

// Bytes that no two positions of a short file share by accident, with the
// line endings and NULs that a careless text path would mangle.
std::string sampleBytes(std::size_t size);

}  // namespace tandemvale::testsupport
