#pragma once
// The panel that drops from the menu-bar (tray) icon: the mark and name, Quick note, a study button while
// cards are due, and the six notes edited last. Every action first brings the main window up, then runs a
// moment later so its result shows there even when the window was closed.

#include "Kit.h"
#include "Model.h"

#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class AppState;
class Library;
class QVBoxLayout;

class MenuBarPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 280;
    // After bringing the main window up, before the action runs.
    static constexpr int actionDelayMs = 120;
    static constexpr qsizetype recentCount = 6;

    // `openMainWindow` brings the application forward and shows its main window.
    MenuBarPanel(AppState& app, std::function<void()> openMainWindow, QWidget* parent = nullptr);

    // The cards due for study at `now` (ms since 1970) over all decks, at most twenty of them new ones less
    // those answered for the first time since local midnight, review cards counted until the end of the day;
    // the decks' own limits are not consulted.
    static qsizetype dueCount(const Library& library, double now);
    // The notes edited last, pinned ones first, as the library's "edited" order gives them.
    static QList<Note> recentNotes(const Library& library);

    // Lays the content out again from the library and the language. Whoever shows the panel calls it just
    // before (so the popup is placed at its new size); while shown, it runs on the next turn of the event
    // loop after anything it shows changed.
    void rebuild();

Q_SIGNALS:
    // The user chose an action; whoever shows the panel as a popup closes it.
    void acted();

private:
    // Brings the main window up and runs the action actionDelayMs later. Nothing cancels it.
    void open(std::function<void()> action);

    AppState& app;
    std::function<void()> openMainWindow;
    QVBoxLayout* column;
    QWidget* body = nullptr;
    QTimer pending; // a rebuild after a change
};

// One recent note: its title and how long ago it was edited, on a wash while the pointer is over it.
class RecentRow : public WashWidget {
public:
    RecentRow(const QString& title, const QString& ago, std::function<void()> clicked,
              QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString ago() const { return ago_; }
    // Clicks the row, as the pointer does.
    void click() { clicked(); }

    static constexpr int rowHeight = 28;
    static constexpr int padding = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString ago_;
    std::function<void()> clicked;
};
