#pragma once
// What a start of the program asks for on its command line: the desktop hands over `velna:` links as
// arguments, and the launcher's New Note action passes an option. A later start forwards the same arguments
// to the running instance, which reads them the same way.

#include <QList>
#include <QStringList>
#include <QUrl>

struct LaunchRequest {
    // The launcher's New Note action.
    static constexpr char newNoteOption[] = "--new-note";

    // In the order given; only well-formed addresses with a scheme. Which ones mean anything is up to the
    // link handler.
    QList<QUrl> links;
    bool newNote = false;

    // Nothing asked beyond bringing the window up.
    bool isEmpty() const { return links.isEmpty() && !newNote; }

    // The arguments without the program name. Other options and other texts (file names) are ignored.
    static LaunchRequest parse(const QStringList& arguments);

    bool operator==(const LaunchRequest&) const = default;
};
