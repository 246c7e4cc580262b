#pragma once
// The screenshot mode: with VELNA_SHOTS set to an output folder, the app fills its library with a fixed
// sample, draws its main screens in several themes, both languages and several window sizes to PNG files
// there, and quits. VELNA_SHOTS_ONLY keeps only the shots whose names begin with it. Main thread only.

#include "Ink.h"
#include "Router.h"
#include "Strings.h"
#include "Theme.h"

#include <QHash>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class Library;
class QWidget;

namespace Shots {

// The sample records the shots show.
struct SampleIds {
    QString en;       // the English note
    QString ar;       // the Arabic note
    QString folder;   // the folder of the English note (empty at the top level)
    QString notebook; // a handwriting notebook
    bool operator==(const SampleIds&) const = default;
};

struct Shot {
    QString name; // also the file name, with ".png"
    ThemeID theme = ThemeID::paper;
    Lang lang = Lang::en;
    Route route;
    QSize size;
    bool palette = false; // the command palette is open
};

// With VELNA_SHOTS present (even empty): seeds the library of the app state, then takes the shots one after
// the other on the main loop and quits the application. Returns at once. The preferences the shots set are
// kept apart from the user's, which the run leaves as they were.
void run();

// Writes the sample into the library unless its two sample notes and a notebook are already there; either
// way the notebooks show the sample ink from then on.
SampleIds seed(Library& library);

// The sample ink by page id.
QHash<QString, QList<InkItem>> handwriting();

// The shots of a run over the sample, in order: those whose names begin with `only` (all of them without a
// filter), then always "palette-paper".
QList<Shot> list(const SampleIds& ids, const Library& library, const std::optional<QString>& only);

// Shows `view` (taken over) in a window of `size`, lets the main loop run 0.9 s so everything is laid out
// and painted, writes the window's content to `dir`/`name`.png and closes the window; then calls `done`.
// A file that cannot be written is skipped.
void shoot(QWidget* view, const QString& name, const QString& dir, AppState& app, QSize size,
           std::function<void()> done);

} // namespace Shots
