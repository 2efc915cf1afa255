// Where every password the tool reads is kept, and how long it may get.
#pragma once

#include <cstddef>

#include "Vendrillon/secretstring.h"
#include "Vendrillon/utf8.h"
#include "Vendrillon/vendrillon.h"

namespace tandemvale::cli {

// The longest password in bytes: the engine's longest, every character at
// its longest in UTF-8. Reading stops past it, so an endless password file
// cannot fill memory.
constexpr std::size_t maxPasswordBytes = vendrillon::maxPassLen * vendrillon::utf8::maxCharacterBytes;

// Room for one character more than the longest password, so that a longer
// one is seen as too long rather than cut to fit, and never a reallocation
// that would leave a copy behind.
inline vendrillon::SecretString passwordBuffer()
{
    return vendrillon::SecretString(maxPasswordBytes + vendrillon::utf8::maxCharacterBytes);
}

}  // namespace tandemvale::cli
