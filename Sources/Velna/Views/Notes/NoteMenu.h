#pragma once
// The context menu of a note. A live note: "Open", "Pin" or "Unpin", "Move to" (no folder, or any live
// folder of the tree) and "Delete". A deleted note: "Put Back" and "Delete for Good". Each item writes the
// note as it is stored when the item is chosen, through the library's own writers.

#include "Library.h"

#include <QPoint>

class AppState;
class QMenu;
class QWidget;

namespace NoteMenu {
// The items for the note as the menu was asked for.
void fill(QMenu& menu, AppState& app, const Note& note);
// Shows the menu at a point of the screen and runs the chosen item.
void exec(AppState& app, const Note& note, const QPoint& globalPos, QWidget* parent);
} // namespace NoteMenu
