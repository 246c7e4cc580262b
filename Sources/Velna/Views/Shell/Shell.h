#pragma once
// The main window's content: the margin beside the page card (Sheet), with the assistant panel, the toast
// and the command palette lying over both. Nothing here keeps model data; what shows follows the app state
// and its router.

#include "Router.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AppState;
class IconButton;
class Margin;
class NoteBar;
class QHBoxLayout;
class QShortcut;
class QVariantAnimation;

// A page that takes its own last step back with Command-Z (the review page's take-back). While it can, the
// page card's page has Command-Z before the toast's Undo.
class TakesBack {
public:
    virtual ~TakesBack() = default;
    virtual bool canTakeBack() const = 0;
    virtual void takeBack() = 0;
};

// The message at the bottom of the window, with an Undo button when the toast carries an undo. Always the
// inverse of the page: dark on light themes, light on dark ones.
class Toast : public QWidget {
    Q_OBJECT
public:
    explicit Toast(QWidget* parent = nullptr);

    QString text() const { return text_; }
    bool hasUndo() const;
    // The Undo button's title; empty without an undo.
    QString undoTitle() const;
    QAbstractButton* undoButton() const { return undo; }
    void setContent(const QString& text, const QString& undoTitle);

    // The capsule inside the widget, which leaves room around it for the shadow.
    QRect capsule() const;
    static QMargins shadowRoom();
    QSize sizeHint() const override;

Q_SIGNALS:
    void undoClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The Undo button at the capsule's trailing end.
    void placeUndo();

    QString text_;
    QAbstractButton* undo;
};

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

    // The page a route shows.
    static QWidget* makePage(AppState& app, const Route& route, QWidget* parent);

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
    Route pageRoute_;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(AppState& app, QWidget* parent = nullptr);
    ~RootView() override;

    // Null while hidden (or while leaving).
    Margin* margin() const;
    Sheet* sheet() const { return sheet_; }
    Toast* toast() const { return toast_; }
    QWidget* assistantPanel() const { return assistant_; }
    QWidget* palette() const { return palette_; }

    // Command-Z when no focused editor took it: the page's take-back, else the toast's Undo (which runs the
    // undo, then dismisses the toast). False when neither was there.
    bool undo();
    // The "velna.newNote" request: an untitled note in the folder of the page shown, opened.
    void answerNewNote();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Brings the window in line with the app state: margin, assistant panel, toast and palette.
    void follow(bool animate);
    void followMargin(bool animate);
    // Makes or removes an overlay (the assistant panel, the palette) to match its flag.
    void followOverlay(QPointer<QWidget>& slot, bool shown, QWidget* (*make)(AppState&, QWidget*), int ms,
                       void (RootView::*place)(QWidget*, qreal));
    void followToast(bool animate);
    void updateUndoShortcut();
    // Where an overlay stands at a presence from 0 (gone) to 1 (fully there).
    void placeAssistant(QWidget* panel, qreal presence);
    void placeToast(QWidget* toast, qreal presence);
    void placePalette(QWidget* overlay, qreal presence);
    void relayout();
    void raiseOverlays();

    AppState& app;
    Sheet* sheet_;
    QPointer<Margin> margin_;
    QPointer<Margin> leavingMargin;
    qreal marginShown = 1; // 0 hidden ... 1 shown, moving while the margin comes or goes
    QVariantAnimation* marginMotion = nullptr;

    QPointer<QWidget> assistant_;
    QPointer<Toast> toast_;
    qreal toastShown = 0;
    QPointer<QWidget> palette_;
    QShortcut* undoShortcut;
};
