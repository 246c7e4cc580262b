#pragma once
// Text that arrives as bytes from outside: replies, event streams, ink chunks, tokens.
//
// Every byte is accounted for. A byte-order mark stays in the text as U+FEFF (it is part of what was sent,
// not a hint to drop), and each ill-formed sequence becomes one U+FFFD per maximal subpart, the way the
// Unicode standard recommends: a cut-off character is one replacement, not one per byte.

#include <QByteArrayView>
#include <QString>

namespace Utf8 {

QString decode(QByteArrayView bytes);

} // namespace Utf8
