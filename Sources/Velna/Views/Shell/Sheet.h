#pragma once
// The page card of the main window and the bar at its top.

#include "Router.h"

#include <QPointer>
#include <QWidget>

class AppState;
class IconButton;
class NoteBar;
class PageFade;
class QHBoxLayout;

// The bar at the top of the page card: while the margin is hidden, room for the window's own buttons and the
// show-margin and new-note buttons; then back and forward.
class SheetBar : public QWidget {
    Q_OBJECT
public:
    explicit SheetBar(AppState& app, QWidget* parent = nullptr);

    IconButton* showMarginButton() const { return showMargin; }
    IconButton* newNoteButton() const { return newNote; }
    IconButton* backButton() const { return back; }
    IconButton* forwardButton() const { return forward; }
    // The open note's bar; null on every other page.
    NoteBar* noteBar() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AppState& app;
    QWidget* windowButtonsRoom;
    IconButton* showMargin;
    IconButton* newNote;
    QWidget* newNoteGap;
    IconButton* back;
    IconButton* forward;
    QWidget* noteRoom;
    QHBoxLayout* noteSlot;
    QPointer<NoteBar> noteBar_;
};

// The page card: the bar over the page of the current route, on a raised card with rounded corners. The page
// is made anew whenever the route changes, so its view state starts afresh.
class Sheet : public QWidget {
    Q_OBJECT
public:
    explicit Sheet(AppState& app, QWidget* parent = nullptr);

    SheetBar* bar() const { return bar_; }
    QWidget* page() const { return page_; }
    const Route& pageRoute() const { return pageRoute_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showRoute();
    QRect pageRect() const;

    AppState& app;
    SheetBar* bar_;
    QWidget* frame; // the card's corners and border, over the page
    QPointer<QWidget> page_;
    QPointer<PageFade> fade_; // while the page changes
    Route pageRoute_;
};
