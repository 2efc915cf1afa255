/*
 * Builds passwords from pool characters picked by rejection-sampled random words from OpenSSL, and
 * appends each result to a history editor as plain text; generate asks uniformBelow for one index
 * per character.
 */
#include "gui/PasswordGenerator.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <openssl/rand.h>

#include <array>

namespace passgen {

std::optional<std::uint32_t> systemWord()
{
    std::array<unsigned char, 4> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::nullopt;
    // Little-endian assembly of the four bytes; any fixed order gives an equally uniform word.
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16
           | std::uint32_t{bytes[3]} << 24;
}

std::optional<QString> generate(const QString& pool, int length, const WordSource& words)
{
    // A length of zero yields an empty password, not nothing.
    if (pool.isEmpty() || length < 0)
        return std::nullopt;
    const auto poolSize = static_cast<std::uint32_t>(pool.size());
    QString password;
    password.reserve(length);
    for (int i = 0; i < length; ++i) {
        const std::optional<std::uint32_t> index = uniformBelow(poolSize, words);
        if (!index)
            return std::nullopt;
        password.append(pool.at(static_cast<int>(*index)));
    }
    return password;
}

void appendToHistory(QTextEdit& history, const QString& password)
{
    QTextCursor cursor(history.document());
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the empty first paragraph, not below it.
    if (!history.document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(password);
    history.setTextCursor(cursor);
    history.ensureCursorVisible();
}

}  // namespace passgen
