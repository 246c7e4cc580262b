#pragma once
// Handing web addresses to the user's default browser, through one seam that tests replace to see what would
// leave the program. Main thread only.

#include <QUrl>

#include <functional>

namespace Workspace {

using Opener = std::function<void(const QUrl& url)>;

// Opens the address in the default browser (or whatever the seam holds).
void open(const QUrl& url);
// Replaces the opener; an empty one restores the browser.
void setOpener(Opener opener);

} // namespace Workspace
