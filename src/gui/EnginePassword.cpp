#include "gui/EnginePassword.h"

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
            bytes.appendUtf8(QChar::surrogateToUcs4(unit, password.at(i + 1).unicode()));
            ++i;
        } else {
            bytes.appendUtf8(unit);
        }
    }
    return bytes;
}
