#pragma once
// The account's sentences: English in the code, shown in the interface language.

#include "Strings.h"

namespace AccountText {
inline QString say(const char* english) {
    return Strings::text(QString::fromUtf8(english), Strings::current());
}
} // namespace AccountText
