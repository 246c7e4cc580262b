/*
 * Keeps the window's pieces in step with the app state. Each change of the state runs follow,
 * which compares what is shown with what should be and makes or sends away only what differs. The
 * margin has an animation of its own, whose value marginShown also moves the page card; the
 * overlays go through present and carry their presence themselves. relayout puts everything in
 * place from these numbers, so it can run at any moment of a motion.
 */
#include "Shell.h"

#include "Access.h"
#include "AppState.h"
#include "DaloPanel.h"
#include "Margin.h"
#include "Notifications.h"
#include "Palette.h"
#include "Presence.h"
#include "ReadingOrder.h"
#include "Themed.h"

#include <QEvent>
#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>

#include <functional>

namespace {

// Gives the panel's constructor the plain function shape that followOverlay takes.
QWidget* makeAssistantPanel(AppState& app, QWidget* parent) {
    return new DaloPanel(app, parent);
}

constexpr int sheetInset = 8;
constexpr int toastBottom = 26;
constexpr int assistantWidth = DaloPanel::panelWidth;
constexpr int assistantTop = 52;
constexpr int assistantInset = 16;

} // namespace

RootView::RootView(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), sheet_(new Sheet(app, this)), undoShortcut(new QShortcut(this)) {
    setObjectName(QStringLiteral("root"));
    // A click on bare background takes the keyboard focus here, and so out of a text field.
    setFocusPolicy(Qt::ClickFocus);
    undoShortcut->setKey(QKeySequence::Undo);
    undoShortcut->setContext(Qt::WindowShortcut);
    connect(undoShortcut, &QShortcut::activated, this, [this] { undo(); });
    connect(&app, &AppState::changed, this, [this] { follow(true); });
    // The sheet connected to this signal first, in its constructor, and Qt calls slots in the
    // order of connection: the sheet already holds the new page when the shortcut is looked at.
    connect(&app.router(), &Router::changed, this, &RootView::updateUndoShortcut);
    // "velna.newNote", from the dock menu: answered while this window exists.
    connect(&Notifications::shared(), &Notifications::newNoteRequested, this, &RootView::answerNewNote);
    marginMotion = new QVariantAnimation(this);
    marginMotion->setDuration(320);
    marginMotion->setEasingCurve(QEasingCurve::OutCubic);
    connect(marginMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        marginShown = value.toReal();
        relayout();
    });
    connect(marginMotion, &QVariantAnimation::finished, this, [this] {
        if (leavingMargin) leavingMargin->deleteLater();
        leavingMargin = nullptr;
    });
    // Set before follow: with the margin hidden followMargin finds nothing to do, and the default
    // of 1 would leave its room empty beside the card.
    marginShown = app.marginHidden() ? 0 : 1;
    follow(false);
}

RootView::~RootView() = default;

Margin* RootView::margin() const {
    return margin_;
}

void RootView::follow(bool animate) {
    Access::setName(this, Strings::text(QStringLiteral("Velna"), app.lang()));
    followMargin(animate);
    followOverlay(assistant_, app.daloOpen(), makeAssistantPanel, animate ? 300 : 0,
                  &RootView::placeAssistant);
    followToast(animate);
    followOverlay(palette_, app.paletteOpen(), makePaletteOverlay, animate ? 140 : 0,
                  &RootView::placePalette);
    updateUndoShortcut();
}

// Does nothing when the margin already matches the state, so unrelated changes do not restart its
// motion. A hidden margin moves to leavingMargin and slides out there, while margin() already
// answers null.
void RootView::followMargin(bool animate) {
    const bool shown = !app.marginHidden();
    if (shown == bool(margin_)) return;
    if (shown) {
        // A fresh margin, with its view state from the start.
        delete leavingMargin.data();
        margin_ = new Margin(app, this);
        margin_->show();
    } else {
        leavingMargin = margin_.data();
        margin_ = nullptr;
        leavingMargin->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (leavingMargin->isAncestorOf(focusWidget())) leavingMargin->clearFocus();
    }
    // A new child lies above its older siblings, so the overlays must be raised over the new
    // margin.
    raiseOverlays();

    marginMotion->stop();
    const qreal target = shown ? 1 : 0;
    // Without a motion there is no finished signal to remove the old margin, so it is done here.
    if (!animate || !window()->isVisible()) {
        marginShown = target;
        relayout();
        if (leavingMargin) leavingMargin->deleteLater();
        return;
    }
    // Starts from where the margin stands: shown again at 0.4 on its way out, it runs from 0.4 to
    // 1.
    marginMotion->setStartValue(marginShown);
    marginMotion->setEndValue(target);
    marginMotion->start();
}

void RootView::placeAssistant(QWidget* panel, qreal p) {
    const int panelHeight = std::max(0, height() - assistantTop - assistantInset);
    const int panelWidth = std::min(assistantWidth, width());
    // At 0 the slide is the panel's width plus its inset, which puts its edge exactly at the
    // window's; at 1 it is nothing. In a right-to-left window visual() mirrors this and the panel
    // comes from the left.
    const int slide = qRound((1 - p) * (panelWidth + assistantInset));
    const QRect at(width() - assistantInset - panelWidth + slide, assistantTop, panelWidth, panelHeight);
    // The panel draws its shadow in a margin of its own around that.
    panel->setGeometry(visual(this, at).marginsAdded(DaloPanel::shadowRoom()));
}

void RootView::placeToast(QWidget* widget, qreal p) {
    const QSize size = widget->sizeHint();
    // The capsule's foot stands 26 above the window's; the shadow's room hangs below it.
    const int capsuleBottom = size.height() - Toast::shadowRoom().bottom();
    // At 0 the two toastBottom terms cancel out and the widget starts below the window's lower
    // edge. Above 1, while the entry overshoots, the last term turns negative and lifts the toast
    // a little past its place.
    const int y = height() - toastBottom - capsuleBottom + qRound((1 - p) * (toastBottom + size.height()));
    widget->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
}

// The palette covers the whole window at any presence, so it only fades.
void RootView::placePalette(QWidget* overlay, qreal) {
    overlay->setGeometry(rect());
}

void RootView::followOverlay(QPointer<QWidget>& slot, bool shown, QWidget* (*make)(AppState&, QWidget*),
                             int ms, void (RootView::*place)(QWidget*, qreal)) {
    if (shown == bool(slot)) return;
    const auto at = [this, place](QWidget* overlay, qreal p) { (this->*place)(overlay, p); };
    if (shown) {
        slot = make(app, this);
        if (!slot) return; // nothing to show (yet): the slot stays empty
        // Without the property presence() answers 1, and a relayout before the first step would
        // place the overlay as fully there.
        slot->setProperty(presenceKey, 0.0);
        raiseOverlays();
        present(slot, true, ms, QEasingCurve::OutCubic, at);
    } else {
        QWidget* leaving = slot;
        // The slot is emptied first, so the overlay counts as gone at once; if its flag comes back
        // during the fade, a new one is made.
        slot = nullptr;
        present(leaving, false, ms, QEasingCurve::OutCubic, at);
    }
}

void RootView::followToast(bool animate) {
    const std::optional<QString>& text = app.toastText();
    const auto place = [this](QWidget* toast, qreal p) { placeToast(toast, p); };
    if (!text) {
        if (!toast_) return;
        Toast* leaving = toast_;
        toast_ = nullptr;
        present(leaving, false, animate ? 300 : 0, QEasingCurve::OutCubic, place);
        return;
    }
    const QString undoTitle =
        app.undoAction() ? Strings::text(QStringLiteral("Undo"), app.lang()) : QString();
    if (toast_) {
        // The toast shown takes the new text (or the language's Undo) and its new width.
        if (toast_->text() == *text && toast_->undoTitle() == undoTitle) return;
        toast_->setContent(*text, undoTitle);
        // Placed at its present stage, so an entry under way goes on; its next steps read the new
        // size hint by themselves.
        placeToast(toast_, presence(toast_));
        return;
    }
    toast_ = new Toast(this);
    toast_->setContent(*text, undoTitle);
    toast_->setProperty(presenceKey, 0.0);
    connect(toast_, &Toast::undoClicked, this, [this] { undo(); });
    raiseOverlays();
    present(toast_, true, animate ? 300 : 0, springy(0.8), place);
}

void RootView::raiseOverlays() {
    // The last one raised lies on top: the palette over the toast, the toast over the assistant
    // panel.
    for (QWidget* overlay : {assistant_.data(), static_cast<QWidget*>(toast_.data()), palette_.data()})
        if (overlay) overlay->raise();
}

bool RootView::undo() {
    if (auto* page = dynamic_cast<TakesBack*>(sheet_->page()); page && page->canTakeBack()) {
        page->takeBack();
        return true;
    }
    if (!app.toastText() || !app.undoAction()) return false;
    // The toast goes first: the undo may show a toast of its own (a refused write), which must stay.
    const std::function<void()> action = app.undoAction();
    app.dismissToast();
    action();
    return true;
}

void RootView::updateUndoShortcut() {
    // A page that can take back at times keeps the shortcut on throughout, since a change of
    // canTakeBack alone does not lead here; undo() asks it when the key comes.
    const bool pageTakes = dynamic_cast<TakesBack*>(sheet_->page()) != nullptr;
    undoShortcut->setEnabled(pageTakes || (app.toastText() && app.undoAction()));
}

void RootView::answerNewNote() {
    app.newNote(std::nullopt, QString());
}

// Places all pieces for the current marginShown. Were the margin 240 wide, at 0.5 it would stand
// at -120 and the card would start at 124: half the margin plus half the inset.
void RootView::relayout() {
    const int w = width();
    const int h = height();
    const qreal p = marginShown;
    for (Margin* margin : {margin_.data(), leavingMargin.data()}) {
        if (!margin) continue;
        const int x = -qRound((1 - p) * Margin::width);
        margin->setGeometry(visual(this, {x, 0, Margin::width, h}));
        setOpacity(margin, p);
    }
    const int leading = qRound(p * Margin::width + (1 - p) * sheetInset);
    sheet_->setGeometry(visual(
        this, {leading, sheetInset, std::max(0, w - leading - sheetInset), std::max(0, h - 2 * sheetInset)}));
    // Overlays are placed at the presence they have reached, so resizing during a motion does not
    // throw them to its end.
    if (assistant_) placeAssistant(assistant_, presence(assistant_));
    if (toast_) placeToast(toast_, presence(toast_));
    if (palette_) placePalette(palette_, presence(palette_));
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window opens with the focus here rather than on its first button; pages take it when they want it.
    if (!window()->focusWidget()) setFocus();
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void RootView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The geometries are already mirrored for the old direction, so they are worked out again.
    if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

// Replaces Qt's own Tab chain, which follows the order of creation: the margin is made after the
// sheet and would come after it.
bool RootView::focusNextPrevChild(bool next) {
    return ReadingOrder::step(this, next);
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Themed::tokens(this).bg());
}
