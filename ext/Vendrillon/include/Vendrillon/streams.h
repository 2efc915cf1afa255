// The byte streams the operations read and write through: the interfaces,
// and their file, descriptor and memory forms. The operations never see a
// path or a descriptor, so the window, the tool and the tests feed them
// alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vendrillon {

// A view of bytes that a source lends out of its own storage.
struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// An input read in requested amounts. `read` may return fewer bytes than
// asked (a pipe does); it returns 0 only at the end of the input. Failures
// throw IoError.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::uint8_t* out, std::size_t n) = 0;
    // Bytes consumed so far.
    virtual std::uint64_t position() const = 0;

    // For sources that already hold their bytes in memory: consumes up to `n`
    // bytes and returns a view of them instead of copying them out; the view
    // stays valid until the next call on the source, and is empty only at the
    // end. Sources that cannot lend return nothing (the default) and are read.
    virtual std::optional<ByteSpan> lend(std::size_t /*n*/) { return std::nullopt; }

    // For sources that can move ahead without reading (a regular file):
    // passes over `n` bytes and returns true; the position then counts them,
    // even past the end, where the next read returns 0. Sources that cannot
    // return false (the default) and are left as they were.
    virtual bool skip(std::uint64_t /*n*/) { return false; }

    // Called from another thread when the bytes are no longer wanted (a
    // later stage of a threaded run failed): a read blocked waiting for
    // input, on a stalled pipe say, should give up soon by throwing, so that
    // the run can end. Later reads may throw at once. Files and memory never
    // wait for long and need not do anything (the default).
    virtual void cancel() noexcept { }
};

// An output written in order. Failures throw IoError.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t* data, std::size_t n) = 0;
};

// An already-open file descriptor, read or written but not owned (standard
// input and output of the command-line tool, a file the caller opened).
class DescriptorSource : public ByteSource {
public:
    explicit DescriptorSource(int fd)
        : fd_(fd)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    bool skip(std::uint64_t n) override;
    int descriptor() const noexcept { return fd_; }

private:
    int fd_;
    std::uint64_t position_ = 0;
};

// A regular file opened for reading, read and skipped as any descriptor;
// closed when the object goes.
class FileSource : public DescriptorSource {
public:
    // Throws IoError for a path that cannot be opened, a folder, or anything
    // else that is not a regular file (a pipe, a device, a socket); opening
    // never waits for a pipe's writer.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Whether `path` leads to the very file being read (same device and file
    // number), however it is spelled: another name, a link, a hard link.
    bool isSameFileAs(const std::string& path) const noexcept;
};

class DescriptorSink : public ByteSink {
public:
    explicit DescriptorSink(int fd)
        : fd_(fd)
    { }
    void write(const std::uint8_t* data, std::size_t n) override;

private:
    int fd_;
};

// In-memory streams, for tests and the benchmark.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes)
        : bytes_(std::move(bytes))
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    std::optional<ByteSpan> lend(std::size_t n) override;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

class MemorySink : public ByteSink {
public:
    void write(const std::uint8_t* data, std::size_t n) override;
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace vendrillon
