#pragma once
// Links from outside: velna://note/<id> opens a note, velna://auth?code=…&state=… completes a browser
// sign-in. A link is judged by its host alone; anything else is ignored without a message.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppState;

namespace VelnaLinks {

// The note id of a note link: the first path segment under the host "note" (velna://note/abc/extra gives
// abc). Nothing for other hosts and for a link without an id.
std::optional<QString> noteId(const QUrl& url);

// Carries out a link: an auth link goes to the account; a note link whose note exists (Recently Deleted
// included) brings the window forward and opens the note.
void open(AppState& app, const QUrl& url, const std::function<void()>& bringForward);

} // namespace VelnaLinks
