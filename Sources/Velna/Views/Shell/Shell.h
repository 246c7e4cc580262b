#pragma once
// The main window's content: the margin beside the page card (Sheet), with the assistant panel, the toast
// and the command palette lying over both. Nothing here keeps model data; what shows follows the app state
// and its router.

#include "Sheet.h"
#include "Toast.h"

#include <QPointer>
#include <QWidget>

class AppState;
class Margin;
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
    bool focusNextPrevChild(bool next) override;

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
