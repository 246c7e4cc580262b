#pragma once
// In-process notices between parts of the program that do not hold each other. Main thread only.

#include <QObject>

class Notifications : public QObject {
    Q_OBJECT
public:
    static Notifications& shared();

    // "velna.newNote": asks the main window for a new note. Whoever listens answers; while no main window is
    // open nobody does, and nothing happens.
    void postNewNote() { Q_EMIT newNoteRequested(); }

Q_SIGNALS:
    void newNoteRequested();

private:
    Notifications() = default;
};
