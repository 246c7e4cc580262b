#pragma once
// What a start of the program asks for on its command line: the desktop hands over `velna:` links as
// arguments, the launcher's New Note action passes an option, and the session bus another when it starts the
// program for a search. A later start forwards the same arguments to the running instance, which reads them
// the same way.

#include <QList>
#include <QStringList>
#include <QUrl>

struct LaunchRequest {
    // The launcher's New Note action.
    static constexpr char newNoteOption[] = "--new-note";
    // Started by the session bus for the desktop's search: the window stays closed until something asks for
    // it.
    static constexpr char backgroundOption[] = "--background";

    // In the order given; only well-formed addresses with a scheme. Which ones mean anything is up to the
    // link handler.
    QList<QUrl> links;
    bool newNote = false;
    bool background = false;

    // Nothing asked beyond bringing the window up (or, in the background, not even that).
    bool isEmpty() const { return links.isEmpty() && !newNote; }

    // The arguments without the program name. Other options and other texts (file names) are ignored.
    static LaunchRequest parse(const QStringList& arguments);

    bool operator==(const LaunchRequest&) const = default;
};
