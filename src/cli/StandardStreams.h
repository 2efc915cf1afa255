// The engine's byte streams over the tool's standard input and output ("-"
// as FILE and as OUTPUT), and a sink that keeps nothing, for the passes that
// only check a file.
#pragma once

#include <istream>
#include <ostream>

#include "Vendrillon/streams.h"

namespace tandemvale::cli {

class StandardInputSource : public vendrillon::ByteSource {
public:
    explicit StandardInputSource(std::istream& in)
        : in_(in)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override;
    std::uint64_t position() const override { return position_; }

private:
    std::istream& in_;
    std::uint64_t position_ = 0;
};

// Data goes out as it comes; finish() makes sure all of it got there.
class StandardOutputSink : public vendrillon::ByteSink {
public:
    explicit StandardOutputSink(std::ostream& out)
        : out_(out)
    { }
    void write(const std::uint8_t* data, std::size_t n) override;
    void finish();

private:
    std::ostream& out_;
};

class DiscardingSink : public vendrillon::ByteSink {
public:
    void write(const std::uint8_t*, std::size_t) override { }
};

}  // namespace tandemvale::cli
