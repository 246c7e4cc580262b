#pragma once
// Handing web addresses to the user's default browser, and files to the file manager, through one seam that
// tests replace to see what would leave the program. Main thread only.

#include <QUrl>

#include <functional>

namespace Workspace {

using Opener = std::function<void(const QUrl& url)>;

// Opens the address in the default browser (or whatever the seam holds).
void open(const QUrl& url);
// Replaces the opener; an empty one restores the browser.
void setOpener(Opener opener);

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the
// session bus). Without a bus, or when no file manager answers, opens the file's folder instead, through
// open().
void reveal(const QString& filePath);

} // namespace Workspace
