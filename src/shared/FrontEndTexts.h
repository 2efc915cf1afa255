// What the window and the command-line tool both say, typed once: a person
// who uses both front ends meets the same words for the same thing. Plain
// UTF-8 text, no Qt, so that the tool links it without the window's
// libraries. Texts the engine says (the same file as input and output, a
// password too long) come from the engine's messages.h instead.
#pragma once

namespace tandemvale::texts {

inline constexpr const char* passwordsDiffer = "Passwords do not match!";
inline constexpr const char* passwordEmpty = "Password can not be empty!";
inline constexpr const char* inputMissing = "Selected file does not exist!";
inline constexpr const char* inputIsFolder = "Please select a file, not a folder!";

}  // namespace tandemvale::texts
