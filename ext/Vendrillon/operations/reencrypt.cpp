// Re-encryption without plaintext on disk: the reader of any version and
// the writer of version 2 or 3, joined by a bounded buffer in memory. The
// reader pushes (it writes into a sink) and the writer pulls (it reads from
// a source), so each runs on its own thread; the buffer is the one place
// they meet.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Vendrillon/vendrillon.h"
#include "Vendrillon/crypto/openssl.h"

namespace vendrillon {
namespace {

// What the reader's next write throws once the writer gave up: the
// writer's own failure is the one to report.
class PipeAbandoned : public IoError {
public:
    PipeAbandoned()
        : IoError("The re-encryption stopped.")
    { }
};

bool isAbandonment(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PipeAbandoned&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A ring of plaintext between two threads. The writer's end says how the
// data ended: closed (all of it, authenticated) or failed; the reader's end
// can give up, which makes the writer's next write fail.
class PlaintextPipe {
public:
    explicit PlaintextPipe(std::size_t capacity)
        : ring_(capacity)
    { }

    void write(const std::uint8_t* data, std::size_t n)
    {
        while (n > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            roomOrEnd_.wait(lock, [this] { return stored_ < ring_.size() || abandoned_; });
            if (abandoned_)
                throw PipeAbandoned();
            const std::size_t at = (start_ + stored_) % ring_.size();
            const std::size_t piece = std::min({n, ring_.size() - stored_, ring_.size() - at});
            std::copy_n(data, piece, ring_.data() + at);
            stored_ += piece;
            data += piece;
            n -= piece;
            dataOrEnd_.notify_one();
        }
    }

    // 0 only once the writer closed and everything was read; rethrows the
    // writer's failure instead of ending.
    std::size_t read(std::uint8_t* out, std::size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        dataOrEnd_.wait(lock, [this] { return stored_ > 0 || closed_ || failure_; });
        if (stored_ == 0) {
            if (failure_)
                std::rethrow_exception(failure_);
            return 0;
        }
        const std::size_t piece = std::min({n, stored_, ring_.size() - start_});
        std::copy_n(ring_.data() + start_, piece, out);
        start_ = (start_ + piece) % ring_.size();
        stored_ -= piece;
        roomOrEnd_.notify_one();
        return piece;
    }

    void close()
    {
        end([this] { closed_ = true; });
    }
    void fail(std::exception_ptr failure)
    {
        end([this, &failure] { failure_ = std::move(failure); });
    }
    void abandon()
    {
        end([this] { abandoned_ = true; });
    }

private:
    template <typename Change>
    void end(Change change)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        dataOrEnd_.notify_all();
        roomOrEnd_.notify_all();
    }

    crypto::SecretBuffer ring_;
    std::mutex mutex_;
    std::condition_variable dataOrEnd_;
    std::condition_variable roomOrEnd_;
    std::size_t start_ = 0;
    std::size_t stored_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
};

class PipeSink : public ByteSink {
public:
    explicit PipeSink(PlaintextPipe& pipe)
        : pipe_(pipe)
    { }
    void write(const std::uint8_t* data, std::size_t n) override { pipe_.write(data, n); }

private:
    PlaintextPipe& pipe_;
};

class PipeSource : public ByteSource {
public:
    explicit PipeSource(PlaintextPipe& pipe)
        : pipe_(pipe)
    { }
    std::size_t read(std::uint8_t* out, std::size_t n) override
    {
        const std::size_t got = pipe_.read(out, n);
        position_ += got;
        return got;
    }
    std::uint64_t position() const override { return position_; }

private:
    PlaintextPipe& pipe_;
    std::uint64_t position_ = 0;
};

// A few chunks: enough that neither side waits on the other for long.
constexpr std::size_t pipeCapacity = 4 * bufferSize;

}  // namespace

unsigned reencryptAnyVersion(ByteSource& fIn, ByteSink& fOut, std::string_view oldPassword,
                             std::string_view newPassword, const Reencryption& target,
                             std::uint64_t inputLength)
{
    PlaintextPipe pipe(pipeCapacity);
    unsigned versionRead = 0;
    std::exception_ptr decryptionFailure;
    std::thread decryption([&] {
        try {
            PipeSink plaintext(pipe);
            versionRead = decryptAnyVersion(fIn, plaintext, oldPassword, bufferSize, inputLength);
            pipe.close();
        } catch (...) {
            decryptionFailure = std::current_exception();
            pipe.fail(decryptionFailure);
        }
    });
    std::exception_ptr encryptionFailure;
    try {
        PipeSource plaintext(pipe);
        if (target.version == 3)
            encryptStreamV3(plaintext, fOut, newPassword, bufferSize, target.iterations);
        else
            encryptStream(plaintext, fOut, newPassword, bufferSize);
    } catch (...) {
        encryptionFailure = std::current_exception();
        pipe.abandon();
        fIn.cancel();
    }
    decryption.join();
    // When both failed, one side's failure came through the pipe from the
    // other: report the cause.
    if (decryptionFailure && !(encryptionFailure && isAbandonment(decryptionFailure)))
        std::rethrow_exception(decryptionFailure);
    if (encryptionFailure)
        std::rethrow_exception(encryptionFailure);
    return versionRead;
}

}  // namespace vendrillon
