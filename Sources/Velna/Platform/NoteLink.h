#pragma once
// A note's link from outside, velna://note/<id>, as the desktop's search results and the launcher hand it
// over. Read here; carried out by the app's links.

#include <QString>
#include <QUrl>

#include <optional>

namespace NoteLink {

// The note id of a note link: the first path segment under the host "note" (velna://note/abc/extra gives
// abc). Nothing for other hosts and for a link without an id.
std::optional<QString> noteId(const QUrl& url);

} // namespace NoteLink
