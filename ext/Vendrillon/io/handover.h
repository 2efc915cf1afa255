// What a replaced file hands on to the file that replaces it: its owner, its
// group and its extended attributes (ACLs among them). Internal to the
// engine; not part of its public headers.
#pragma once

#include <string>

namespace vendrillon::io::handover {

// Gives the open file `fd` the owner, group and extended attributes of the
// regular file at `replaced`, if there is one. Throws IoError, naming
// `shownPath`, when the process may not (the file is another user's and the
// process is not privileged) or an attribute cannot be read or set; `fd`
// then has what it could take, and the caller must not put it in place.
void takeOwnerAndAttributes(const std::string& replaced, int fd, const std::string& shownPath);

}  // namespace vendrillon::io::handover
