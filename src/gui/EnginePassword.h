#pragma once

#include <QString>

#include "Vendrillon/secretstring.h"

// The password as the engine takes it: UTF-8. Unlike QString::toUtf8, an
// unpaired surrogate is not silently replaced (which would encrypt under a
// different password than the one typed) but kept as its three-byte form, so
// the engine refuses the password as malformed. Held in a SecretString, so
// the copy is wiped when the caller's temporary goes.
vendrillon::SecretString enginePassword(const QString& password);
