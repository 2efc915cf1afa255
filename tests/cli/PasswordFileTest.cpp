// How a password file's bytes become the password, and that no copy of it is
// left behind on the way: the buffer it is read into never moves.
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "cli/PasswordIntake.h"

namespace tandemvale::cli {
namespace {

// Hands out `content` one byte at a time and, at every byte, notes whether
// the password being read has moved from where it started.
class WatchingInput : public std::streambuf {
public:
    WatchingInput(std::string content, const vendrillon::SecretString& watched)
        : content_(std::move(content))
        , watched_(watched)
        , start_(watched.data())
    { }

    bool moved = false;

protected:
    int_type underflow() override
    {
        moved = moved || watched_.data() != start_;
        if (next_ == content_.size())
            return traits_type::eof();
        setg(&content_[next_], &content_[next_], &content_[next_] + 1);
        ++next_;
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string content_;
    const vendrillon::SecretString& watched_;
    const char* start_;
    std::size_t next_ = 0;
};

TEST(PasswordFile, LongPasswordsAreReadWithoutTheBufferMoving)
{
    const struct {
        const char* name;
        std::string content;
        std::size_t keptBytes;
    } cases[] = {
        {"short", "pw\n", 2},
        {"at the limit", std::string(maxPasswordBytes, 'x') + "\r\n", maxPasswordBytes},
        {"one byte past it", std::string(maxPasswordBytes + 1, 'x') + "\n", maxPasswordBytes + 1},
        {"far past it, no line end", std::string(16 * maxPasswordBytes, 'x'), maxPasswordBytes + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vendrillon::SecretString password = passwordBuffer();
        WatchingInput source(c.content, password);
        std::istream in(&source);

        readPasswordFile(in, password);

        EXPECT_FALSE(source.moved);
        EXPECT_EQ(password.size(), c.keptBytes);
    }
}

}  // namespace
}  // namespace tandemvale::cli
