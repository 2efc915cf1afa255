#include "gui/EnginePassword.h"

namespace {

void appendUtf8(vendrillon::SecretString& out, char32_t codePoint)
{
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | codePoint >> 6);
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | codePoint >> 12);
        byte(0x80 | (codePoint >> 6 & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | codePoint >> 18);
        byte(0x80 | (codePoint >> 12 & 0x3F));
        byte(0x80 | (codePoint >> 6 & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

vendrillon::SecretString enginePassword(const QString& password)
{
    // Three bytes per UTF-16 unit at most (a surrogate pair, two units, takes
    // four): the buffer never has to grow.
    vendrillon::SecretString bytes(static_cast<std::size_t>(password.size()) * 3);
    for (int i = 0; i < password.size(); ++i) {
        const char16_t unit = password.at(i).unicode();
        const bool pairFollows =
            QChar::isHighSurrogate(unit) && i + 1 < password.size() && password.at(i + 1).isLowSurrogate();
        if (pairFollows) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, password.at(i + 1).unicode()));
            ++i;
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}
