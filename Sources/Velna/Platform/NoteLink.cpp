#include "NoteLink.h"

#include <QStringList>

namespace NoteLink {

std::optional<QString> noteId(const QUrl& url) {
    if (url.host() != u"note") return std::nullopt;
    // Empty segments do not count, as in "velna://note/" and "velna://note//abc".
    const QStringList segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) return std::nullopt;
    return segments.first();
}

} // namespace NoteLink
