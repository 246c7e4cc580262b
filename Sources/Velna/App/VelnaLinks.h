#pragma once
// Links from outside: velna://note/<id> opens a note, velna://auth?code=…&state=… completes a browser
// sign-in. A link is judged by its host alone; anything else is ignored without a message.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppState;

namespace VelnaLinks {

// Carries out a link: an auth link goes to the account; a note link opens its note as openNote() does.
void open(AppState& app, const QUrl& url, const std::function<void()>& bringForward);

// When the note exists (Recently Deleted included): brings the window forward and opens the note. Whether
// it exists.
bool openNote(AppState& app, const QString& id, const std::function<void()>& bringForward);

} // namespace VelnaLinks
