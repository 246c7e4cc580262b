#pragma once
// What the user is told when the library could not store a change.

#include "Strings.h"

#include <QString>

// The store's reason, in the user's words where it is one a user meets (a full disk, a file gone or made
// read-only), in a sentence that says the change was not saved.
QString writeFailureText(const QString& reason, Lang lang);
