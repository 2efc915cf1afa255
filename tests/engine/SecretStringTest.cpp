// SecretString: the container every front end keeps passwords in. What it
// promises is what a plain std::string does not: it never moves its bytes to
// a new buffer, and the bytes it held are zero once it lets them go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Vendrillon/secretstring.h"

using vendrillon::SecretString;

namespace {

// Every byte of the buffer, in use or not: what an attacker reading freed
// memory would find there.
bool wholeBufferIsZero(const SecretString& secret)
{
    return std::all_of(secret.data(), secret.data() + secret.capacity(), [](char c) { return c == 0; });
}

TEST(SecretString, GrowsToItsCapacityWithoutMovingAndRefusesMore)
{
    SecretString secret(64);
    const char* const buffer = secret.data();
    for (int i = 0; i < 64; ++i) {
        secret.push_back(static_cast<char>('a' + i % 26));
        ASSERT_EQ(secret.data(), buffer) << "moved after " << i + 1 << " bytes";
    }
    EXPECT_TRUE(secret.full());

    EXPECT_THROW(secret.push_back('x'), std::length_error);
    EXPECT_THROW(secret.append("x"), std::length_error);
    EXPECT_EQ(secret.data(), buffer);
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.view().substr(0, 3), "abc");
}

TEST(SecretString, BytesLetGoAreZero)
{
    SecretString secret(16);
    secret.append("hunter2\r");
    secret.pop_back();
    EXPECT_EQ(secret.view(), "hunter2");
    EXPECT_EQ(secret.data()[7], '\0') << "pop_back left the byte it removed";

    secret.clear();
    EXPECT_TRUE(secret.empty());
    EXPECT_TRUE(wholeBufferIsZero(secret));
}

TEST(SecretString, MovingHandsOverTheSameBuffer)
{
    SecretString first(16);
    first.append("hunter2");
    const char* const buffer = first.data();

    SecretString second = std::move(first);
    EXPECT_EQ(second.data(), buffer);
    EXPECT_EQ(second.view(), "hunter2");
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(first.capacity(), 0u);

    // Assigning takes the buffer over too, rather than copying into its own.
    SecretString third(8);
    third.append("old");
    third = std::move(second);
    EXPECT_EQ(third.data(), buffer);
    EXPECT_EQ(third.view(), "hunter2");
}

TEST(SecretString, ComparesWholeTexts)
{
    const auto secret = [](const std::string& text) {
        SecretString s(16);
        s.append(text);
        return s;
    };
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"hunter2", "hunter2", true},  {"", "", true},
        {"hunter2", "hunter", false},  {"hunter", "hunter2", false},
        {"hunter2", "Hunter2", false}, {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secret(c.a) == secret(c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(secret(c.a) != secret(c.b), !c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(secret(c.a) == std::string_view(c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(SecretString, AppendsCodePointsAsUtf8)
{
    const struct {
        char32_t codePoint;
        std::string utf8;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},  // kept as it is, for the engine to refuse
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SecretString secret(4);
        secret.appendUtf8(c.codePoint);
        EXPECT_EQ(secret.view(), c.utf8) << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }

    // A character that does not fit is refused whole, not cut.
    SecretString nearlyFull(4);
    nearlyFull.append("ab");
    EXPECT_THROW(nearlyFull.appendUtf8(0x20AC), std::length_error);
    EXPECT_EQ(nearlyFull.view(), "ab");
}

}  // namespace
