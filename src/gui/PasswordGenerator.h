// Random passwords drawn from a pool of characters, each position of the pool
// equally likely, from the operating system's cryptographic random source.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>

class QTextEdit;

namespace passgen {

// One uniformly random word, or nothing when the random source failed.
using WordSource = std::function<std::optional<std::uint32_t>()>;

// Words from OpenSSL's RAND_bytes.
std::optional<std::uint32_t> systemWord();

// Draws an index below `n` (n > 0) with exactly equal chances. Plain `word % n`
// would favour the small indexes whenever n does not divide 2^bits, so the
// words below 2^bits mod n are redrawn: the words left over form whole runs
// of n consecutive values. Returns nothing if the source fails.
template <typename Word, typename Draw>
std::optional<Word> uniformBelow(Word n, Draw&& draw)
{
    static_assert(std::is_unsigned_v<Word>);
    // 2^bits - n, reduced mod n, is 2^bits mod n without a wider type.
    const Word rejectBelow = static_cast<Word>(static_cast<Word>(Word{0} - n) % n);
    for (;;) {
        const std::optional<Word> word = draw();
        if (!word)
            return std::nullopt;
        if (*word >= rejectBelow)
            return static_cast<Word>(*word % n);
    }
}

// `length` characters of `pool`, drawn independently and with replacement.
// Returns nothing for an empty pool or a failed draw: never a partial password.
std::optional<QString> generate(const QString& pool, int length, const WordSource& words = systemWord);

// Adds `password` as the last line of `history` and scrolls it into view.
// The text goes in as text: QTextEdit::append would take a password such as
// "<b>x</b>" for markup and hide its tags.
void appendToHistory(QTextEdit& history, const QString& password);

}  // namespace passgen
