// The one container for password text in both front ends. A std::string
// that grows by push_back moves its bytes to a larger buffer now and then and
// hands the old one back to the allocator unwiped; a password read a
// character at a time leaves a trail of such copies. This type takes its
// whole capacity up front, so it never moves its bytes, and cleanses them
// with OPENSSL_cleanse when it is cleared or destroyed.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace vendrillon {

class SecretString {
public:
    // Room for `capacity` bytes, taken now and never enlarged.
    explicit SecretString(std::size_t capacity)
        : bytes_(std::make_unique<char[]>(capacity))
        , capacity_(capacity)
    { }
    ~SecretString() { wipe(); }

    // Copies would be further places to wipe; moving hands the buffer over.
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept
        : bytes_(std::move(other.bytes_))
        , capacity_(other.capacity_)
        , size_(other.size_)
    {
        other.capacity_ = 0;
        other.size_ = 0;
    }
    SecretString& operator=(SecretString&& other) noexcept
    {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.capacity_ = 0;
            other.size_ = 0;
        }
        return *this;
    }

    // Throws std::length_error when full: the buffer is never replaced, so
    // callers that read unbounded input stop at full() themselves.
    void push_back(char c)
    {
        if (full())
            throw std::length_error("secret string is full");
        bytes_[size_++] = c;
    }
    void append(std::string_view text)
    {
        if (text.size() > capacity_ - size_)
            throw std::length_error("secret string is full");
        for (const char c : text)
            bytes_[size_++] = c;
    }
    // Any value up to U+10FFFF as its UTF-8 bytes, surrogates included:
    // callers that must refuse those check before. Written straight into the
    // buffer, so no byte of the password stops over anywhere else.
    void appendUtf8(char32_t codePoint)
    {
        const std::size_t length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (length > capacity_ - size_)
            throw std::length_error("secret string is full");
        if (length == 1) {
            bytes_[size_++] = static_cast<char>(codePoint);
            return;
        }
        constexpr unsigned char leadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
        bytes_[size_++] = static_cast<char>(leadMarks[length] | codePoint >> (6 * (length - 1)));
        for (std::size_t shift = 6 * (length - 1); shift > 0; shift -= 6)
            bytes_[size_++] = static_cast<char>(0x80 | (codePoint >> (shift - 6) & 0x3F));
    }
    void pop_back() noexcept
    {
        if (size_ > 0)
            OPENSSL_cleanse(&bytes_[--size_], 1);
    }
    void clear() noexcept { wipe(); }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    bool full() const noexcept { return size_ == capacity_; }
    const char* data() const noexcept { return bytes_.get(); }
    char back() const noexcept { return bytes_[size_ - 1]; }

    std::string_view view() const noexcept { return {bytes_.get(), size_}; }
    // The engine takes passwords as std::string_view.
    operator std::string_view() const noexcept { return view(); }

    // Takes the same time for any two texts of one length, so comparing a
    // typed confirmation tells nothing through timing.
    friend bool operator==(const SecretString& a, std::string_view b) noexcept
    {
        return a.size_ == b.size() && (a.size_ == 0 || CRYPTO_memcmp(a.bytes_.get(), b.data(), a.size_) == 0);
    }
    friend bool operator==(const SecretString& a, const SecretString& b) noexcept { return a == b.view(); }
    friend bool operator!=(const SecretString& a, const SecretString& b) noexcept { return !(a == b); }

private:
    // The whole buffer rather than the bytes in use: it costs next to
    // nothing and needs no reasoning about what was written where.
    void wipe() noexcept
    {
        if (bytes_)
            OPENSSL_cleanse(bytes_.get(), capacity_);
        size_ = 0;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

}  // namespace vendrillon
