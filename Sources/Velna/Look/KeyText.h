#pragma once
// Key hints as Linux desktops write them: "Ctrl+K", "Ctrl+Shift+N", "Ctrl+1", "Ctrl+[". A hint is always made
// from the very key sequence its command binds (see Shortcuts.h), so the two cannot disagree. Chips, tooltips
// and rows show keys only through here.

#include <QKeySequence>
#include <QString>

namespace KeyText {

// The keys as the desktop names them: the sequence's native text.
QString of(const QKeySequence& keys);

// A tooltip: the text, two spaces, then the keys, which read left to right inside a right-to-left sentence.
QString tip(const QString& text, const QKeySequence& keys);

} // namespace KeyText
