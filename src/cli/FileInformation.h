// --info: what a FILE's header tells without a password, printed as lines a
// person reads. The header is read by the engine's inspectHeader; nothing
// here parses the format.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Vendrillon/vendrillon.h"

namespace tandemvale::cli {

// Longer values are cut to this many bytes, with a note saying how long
// they are: the format allows 65,535 bytes per extension, which escaped
// would fill screens, and a person needs the start to tell what it is.
inline constexpr std::size_t shownExtensionBytes = 200;
static_assert(shownExtensionBytes <= vendrillon::keptExtensionBytes, "the engine keeps what is shown");

// `name` on a line of its own, then one indented line for each thing the
// header tells. `name` is escaped too (not quoted): a file name can hold
// control characters as well.
void printFileInformation(std::ostream& out, const std::string& name, const vendrillon::FileInfo& info);

}  // namespace tandemvale::cli
