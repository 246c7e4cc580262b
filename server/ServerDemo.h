#pragma once
// A demo handwriting notebook for trying the program by hand: three pages as another device would have left
// them, the first with handwriting, the second with text boxes, the third on the first page of a PDF handout
// with notes written over it. Its ink chunks and the PDF are stored with the user's files, the note itself
// (its row and its page list) with the user's synced data, so the first sync brings it.

#include "ServerState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace LocalServer::Demo {

struct Notebook {
    QJsonObject row;  // the note's row, as the sync functions hold notes
    QString manifest; // its body: the page list
};

// Stores the demo's ink, PDF, note and page list for the user (the ink and sync modules must be installed)
// and gives the note.
Notebook seed(State& state, const QString& user, double nowMs);

// The handout behind the third page: one A4 page, drawn with Qt's PDF writer.
QByteArray handout();

} // namespace LocalServer::Demo
