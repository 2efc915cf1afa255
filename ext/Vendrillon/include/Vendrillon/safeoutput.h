// SafeOutputFile, the one way the window, the tool and the engine write an
// output file: until the commit the data waits in a temporary file, so a
// failure at any point leaves what was at the path before, and no partial
// output under it.
#pragma once

#include <functional>
#include <string>
#include <system_error>
#include <ctime>
#include <optional>
#include <sys/types.h>

#include "Vendrillon/streams.h"
#include "Vendrillon/writeback.h"

namespace vendrillon {

// Writes a file under a temporary name beside its final path and moves it
// into place only when `commit` succeeds. Whatever was at the final path
// stays untouched until then; if the object goes without a commit, the
// temporary file is removed. One implementation serves the window, the
// command-line tool and encryptFile/decryptFile.
//
// A link at the final path is followed, and the file it leads to is what is
// replaced, except where the kernel would not follow it either: a link in a
// folder that anyone may write to and that has the sticky bit (such as /tmp)
// is followed only when it belongs to the folder's owner or to this process.
class SafeOutputFile : public ByteSink {
public:
    // What becomes of a file that is at the final path, or appears there
    // before the commit. `keep` never replaces it, not even one that appears
    // while the data is being written: the construction or the commit throws
    // OutputExists instead. `replace` puts the new file in its place, with
    // the replaced file's owner, group and extended attributes (its ACL
    // among them); when the process may not give the new file that owner or
    // group, the commit throws IoError and the old file stays as it was.
    enum class Existing { keep, replace };

    // Where the data waits for the commit. A file with no name leaves nothing
    // behind when the process is killed; `named` is what a file system
    // without such files gets, and lets tests take that path anywhere.
    enum class TemporaryFile { unnamedWherePossible, named };

    // Creates the temporary file, readable and writable by its owner only
    // until the commit; throws IoError if it cannot (no folder, no write
    // right, an empty path, a path that names a folder, a link it must not
    // follow), OutputExists if `existing` is keep and anything, even a
    // dangling link, is at the final path.
    SafeOutputFile(std::string finalPath, Existing existing,
                   TemporaryFile temporary = TemporaryFile::unnamedWherePossible);
    ~SafeOutputFile() override;
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // The bits the output gets at the commit, never earlier:
    // - A new output gets the bits a file created now would get (0666 less
    //   the umask); takeModeOf narrows them to the read and write bits of
    //   `input`, the file it is made from, as gzip does: a file that only
    //   its owner may read gives an output that only its owner may read.
    // - A replaced output keeps at most the permission bits of the file it
    //   replaces, never its set-user-ID, set-group-ID or sticky bit (new
    //   content is not the program that was trusted with them); takeModeOf
    //   narrows them to the bits of `input` as well, so a private input never
    //   gives a readable output because a readable file had the name before.
    // Call it before the commit; throws IoError if `input` cannot be read.
    void takeModeOf(const FileSource& input);

    // The modification time the output gets, set once its data is complete
    // and before it has its final name, so that no moment shows the new data
    // with the time of the run: a copy that is to look as new as its source
    // (an update that compares times) never looks newer than it is. Call it
    // before the commit.
    void setModificationTime(const timespec& modified) noexcept { modified_ = modified; }

    void write(const std::uint8_t* data, std::size_t n) override;
    const std::string& finalPath() const noexcept { return finalPath_; }

    // Gives the file its final bits (and, replacing, the owner and the
    // attributes of the file it replaces), flushes and syncs it, puts it at
    // the final path and syncs the folder. Throws IoError (also when the
    // bits or the owner cannot be set), or OutputExists when a file that is
    // to be kept is there now; the final path then holds whatever it held
    // before. Keeping, the file is put in place while only its owner may
    // open it, and takes its final bits right after: a file system that can
    // add a name only by replacing what is there (neither renameat2's
    // RENAME_NOREPLACE nor a hard link) makes it throw, and the data it
    // held was never open to anyone else. `lastCheck`, when given, runs
    // right before the file is put in place: if it throws, the output is
    // discarded and its exception passes on (a caller's last chance to call
    // the whole thing off).
    void commit(const std::function<void()>& lastCheck = {});

    // Removes the temporary file now. Harmless after commit.
    void discard() noexcept;

    // After a commit: whether the rename itself reached the disk too (the
    // folder was synced, or its file system has nothing to sync). Only then
    // may a caller remove the file the output was made from.
    bool durable() const noexcept { return durable_; }

private:
    bool nameUnnamedFile();
    [[noreturn]] void failCommit(std::string (*text)(const std::string&, const std::error_code&));
    void replaceExisting(const std::function<void()>& lastCheck);
    void addBesideExisting(const std::function<void()>& lastCheck);
    void runLastCheck(const std::function<void()>& lastCheck);
    bool stampModificationTime() noexcept;

    std::string finalPath_;
    Existing existing_;
    std::string targetPath_;  // finalPath_, or the file it links to
    std::string tempPath_;    // empty while the data is in a file with no name
    int fd_ = -1;
    bool replacesFile_ = false;  // a regular file was at the target already
    mode_t finalMode_ = 0;       // what the file gets at the commit
    std::optional<timespec> modified_;
    EarlyWriteback writeback_;  // so that commit waits only for the tail
    bool committed_ = false;
    bool durable_ = false;
};

}  // namespace vendrillon
