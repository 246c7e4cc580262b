#include "Workspace.h"

#include <QDesktopServices>

namespace {
Workspace::Opener& opener() {
    static Workspace::Opener current;
    return current;
}
} // namespace

namespace Workspace {

void open(const QUrl& url) {
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void setOpener(Opener replacement) {
    opener() = std::move(replacement);
}

} // namespace Workspace
