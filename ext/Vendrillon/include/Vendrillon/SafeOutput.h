#pragma once

#include <functional>
#include <string>

#include "Vendrillon/streams.h"
#include "Vendrillon/writeback.h"

namespace vendrillon {

// Writes a file under a temporary name beside its final path and moves it
// into place only when `commit` succeeds. Whatever was at the final path
// stays untouched until then; if the object goes without a commit, the
// temporary file is removed. One implementation serves the window, the
// command-line tool and encryptFile/decryptFile.
class SafeOutputFile : public ByteSink {
public:
    // Creates the temporary file; throws IoError if it cannot (no folder,
    // no write right, an empty path, a path that names a folder).
    explicit SafeOutputFile(std::string finalPath);
    ~SafeOutputFile() override;
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // A new output takes the read and write bits of `input`, the file it is
    // made from, as gzip does: a file that only its owner may read gives an
    // output that only its owner may read. The umask may narrow them, never
    // widen them. A file being replaced keeps its own bits. Call it before
    // the first write; throws IoError if the bits cannot be set.
    void takeModeOf(const FileSource& input);

    void write(const std::uint8_t* data, std::size_t n) override;
    const std::string& finalPath() const noexcept { return finalPath_; }

    // Flushes and syncs the data, closes the file, renames it over the final
    // path and syncs the folder. Throws IoError; the final path then holds
    // whatever it held before. `lastCheck`, when given, runs right before the
    // rename: if it throws, the output is discarded and its exception passes
    // on (a caller's last chance to call the whole thing off).
    void commit(const std::function<void()>& lastCheck = {});

    // Removes the temporary file now. Harmless after commit.
    void discard() noexcept;

    // After a commit: whether the rename itself reached the disk too (the
    // folder was synced, or its file system has nothing to sync). Only then
    // may a caller remove the file the output was made from.
    bool durable() const noexcept { return durable_; }

private:
    void keepModeOfExistingFile() noexcept;
    bool nameUnnamedFile();

    std::string finalPath_;
    std::string targetPath_;  // finalPath_, or the file it links to
    std::string tempPath_;    // empty while the data is in a file with no name
    int fd_ = -1;
    bool replacesFile_ = false;  // a regular file was at the target already
    EarlyWriteback writeback_;  // so that commit waits only for the tail
    bool committed_ = false;
    bool durable_ = false;
};

}  // namespace vendrillon
