// The text of a password file, as the format's reference tools write them
// ("key files"): UTF-8, or UTF-16 of either byte order when it begins with
// that byte-order mark; a UTF-8 mark, which Windows editors put first, is
// skipped. The password is the text up to its first CR, LF or NUL.
#pragma once

#include <istream>

#include "Vendrillon/secretstring.h"

namespace tandemvale::cli {

enum class TextEncoding { utf8, utf16LittleEndian, utf16BigEndian };

// "UTF-8", "UTF-16 (little-endian)", "UTF-16 (big-endian)".
const char* nameOf(TextEncoding encoding);

struct PasswordFileReading {
    TextEncoding encoding = TextEncoding::utf8;
    // False when the text up to the password's end is not valid in its
    // encoding (bytes after the end are never read).
    bool validText = true;
};

// Reads the password, as UTF-8, into `password`. Stops once it holds more
// than the longest password, so that an endless file cannot fill memory and
// the caller sees a password that is too long. `password` needs room for
// one character (four bytes) past that.
PasswordFileReading readPasswordFile(std::istream& in, vendrillon::SecretString& password);

}  // namespace tandemvale::cli
