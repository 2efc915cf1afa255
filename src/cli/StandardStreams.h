// The engine's byte streams over the tool's standard input and output ("-"
// as FILE and as OUTPUT), and a sink that keeps nothing, for the passes that
// only check a file.
#pragma once

#include <istream>
#include <ostream>

#include "Vendrillon/streams.h"
#include "cli/Tool.h"

namespace tandemvale::cli {

// Standard input as the tool's io gives it: a descriptor that is waited on
// together with the interrupt's descriptor and a cancel of its own, so that
// neither Ctrl+C nor a failing sink waits for a stalled producer; or, in
// the tests, a stream.
class StandardInputSource : public vendrillon::ByteSource {
public:
    explicit StandardInputSource(const ToolIo& io);
    ~StandardInputSource() override;
    StandardInputSource(const StandardInputSource&) = delete;
    StandardInputSource& operator=(const StandardInputSource&) = delete;

    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    void cancel() noexcept override;

private:
    std::size_t readStream(std::uint8_t* out, std::size_t n);
    std::size_t readDescriptor(std::uint8_t* out, std::size_t n);
    void waitUntilReadable();

    const ToolIo& io_;
    int cancelled_ = -1;  // an eventfd, readable once cancel() was called
    std::uint64_t position_ = 0;
};

// Data goes out as it comes; finish() makes sure all of it got there. To a
// descriptor it goes without a buffer in between, so that a full disk or a
// closed pipe shows at the first write (the header), not only once a whole
// chunk has come through a stalled producer. A write that would wait on a
// reader who stopped reading (a pipe, a socket, a terminal) waits together
// with the interrupt's descriptor, so that Ctrl+C ends it.
class StandardOutputSink : public vendrillon::ByteSink {
public:
    explicit StandardOutputSink(const ToolIo& io);
    ~StandardOutputSink() override;
    StandardOutputSink(const StandardOutputSink&) = delete;
    StandardOutputSink& operator=(const StandardOutputSink&) = delete;

    void write(const std::uint8_t* data, std::size_t n) override;
    void finish();

private:
    std::size_t writeSome(const std::uint8_t* data, std::size_t n);

    const ToolIo& io_;
    // Standard output's pipe opened once more, without blocking, for this
    // process alone (-1: none); the descriptor the process was given is
    // shared with others and keeps its flags.
    int ownPipeEnd_ = -1;
    // Written in pieces that the descriptor, once ready, takes without
    // waiting again: what a blocking pipe promises room for.
    bool paced_ = false;
};

class DiscardingSink : public vendrillon::ByteSink {
public:
    void write(const std::uint8_t*, std::size_t) override { }
};

}  // namespace tandemvale::cli
