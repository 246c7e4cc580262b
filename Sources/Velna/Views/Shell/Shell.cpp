#include "Shell.h"

#include "AccountPanel.h"
#include "AppState.h"
#include "AskDalo.h"
#include "CardsPage.h"
#include "DaloPanel.h"
#include "DeckPage.h"
#include "Fonts.h"
#include "HomePage.h"
#include "KeyText.h"
#include "Kit.h"
#include "LibraryPage.h"
#include "Margin.h"
#include "NoteBar.h"
#include "NotePage.h"
#include "Notifications.h"
#include "PagePlaceholder.h"
#include "Palette.h"
#include "ReviewPage.h"
#include "SettingsPage.h"
#include "Shortcuts.h"
#include "Themed.h"
#include "TrashPage.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStyle>
#include <QVariantAnimation>

#include <functional>

namespace {

QWidget* makeAssistantPanel(AppState& app, QWidget* parent) {
    return new DaloPanel(app, parent);
}

constexpr int sheetInset = 8;
constexpr qreal sheetRadius = 14;
constexpr int barHeight = 44;
constexpr int toastBottom = 26;
constexpr int assistantWidth = DaloPanel::panelWidth;
constexpr int assistantTop = 52;
constexpr int assistantInset = 16;

const char* const presenceKey = "velnaPresence";

// Where a widget stands on its way in or out: 0 gone ... 1 fully there.
qreal presence(const QWidget* widget) {
    const QVariant value = widget->property(presenceKey);
    return value.isValid() ? value.toReal() : 1.0;
}

void setOpacity(QWidget* widget, qreal opacity) {
    if (opacity >= 1) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// Moves a widget in (presence to 1) or out (to 0, then the widget is deleted), fading it and letting
// `place` put it where that presence puts it. Without a window on screen it happens at once. A widget on its
// way out lets clicks through to what it uncovers.
void present(QWidget* widget, bool in, int ms, QEasingCurve curve,
             std::function<void(QWidget*, qreal)> place) {
    const auto set = [widget, place](qreal p) {
        widget->setProperty(presenceKey, p);
        place(widget, p);
        setOpacity(widget, p);
    };
    if (auto* running = widget->findChild<QVariantAnimation*>(presenceKey, Qt::FindDirectChildrenOnly)) {
        running->stop();
        delete running;
    }
    const qreal from = widget->property(presenceKey).isValid() ? presence(widget) : (in ? 0 : 1);
    const qreal to = in ? 1 : 0;
    if (in)
        widget->show();
    else
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (ms <= 0 || !widget->window()->isVisible()) {
        set(to);
        if (!in) widget->deleteLater();
        return;
    }
    set(from);
    auto* motion = new QVariantAnimation(widget);
    motion->setObjectName(presenceKey);
    motion->setDuration(ms);
    motion->setEasingCurve(curve);
    motion->setStartValue(from);
    motion->setEndValue(to);
    QObject::connect(motion, &QVariantAnimation::valueChanged, widget,
                     [set](const QVariant& value) { set(value.toReal()); });
    if (!in) QObject::connect(motion, &QVariantAnimation::finished, widget, &QObject::deleteLater);
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

QEasingCurve springy(qreal overshoot) {
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(overshoot);
    return curve;
}

// A rectangle given in left-to-right terms, placed for the widget's direction.
QRect visual(const QWidget* widget, const QRect& rect) {
    return QStyle::visualRect(widget->layoutDirection(), widget->rect(), rect);
}

// The Undo button of the toast: plain text in the toast's accent.
class UndoButton : public QAbstractButton {
public:
    explicit UndoButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setFont(Fonts::text(14, QFont::DemiBold));
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = Themed::tokens(this).theme.isDark();
        QPainter painter(this);
        QColor color = dark ? QColor(0x9A, 0x6A, 0x34) : QColor(0xE2, 0xBF, 0x8C);
        if (isDown()) color.setAlphaF(0.7);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The card's rounded outline drawn over the page: the corners outside it in the window's background, so
// nothing of the page shows past the outline, and the thin border.
class SheetFrame : public QWidget {
public:
    explicit SheetFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), sheetRadius, sheetRadius);
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        painter.fillPath(outside.subtracted(outline), t.bg());
        QColor line = t.line();
        line.setAlphaF(t.theme.isDark() ? 0.9 : 0.6);
        painter.setPen(QPen(line, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), sheetRadius - 0.25,
                                sheetRadius - 0.25);
    }
};

} // namespace

// ---- Toast

namespace {
constexpr int toastHeight = 42;
constexpr int toastPadding = 18;
constexpr int toastSpacing = 14;
} // namespace

QMargins Toast::shadowRoom() {
    // The shadow spreads 14 around the capsule, 6 down.
    return {16, 10, 16, 22};
}

Toast::Toast(QWidget* parent) : QWidget(parent), undo(new UndoButton(this)) {
    setObjectName(QStringLiteral("toast"));
    setFont(Fonts::text(14, QFont::Medium));
    undo->hide();
    connect(undo, &QAbstractButton::clicked, this, &Toast::undoClicked);
}

bool Toast::hasUndo() const {
    return !undo->isHidden();
}

QString Toast::undoTitle() const {
    return hasUndo() ? undo->text() : QString();
}

void Toast::setContent(const QString& text, const QString& undoTitle) {
    text_ = text;
    undo->setText(undoTitle);
    undo->setVisible(!undoTitle.isEmpty());
    resize(sizeHint());
    updateGeometry();
    update();
}

QRect Toast::capsule() const {
    return rect().marginsRemoved(shadowRoom());
}

QSize Toast::sizeHint() const {
    int width = toastPadding * 2 + QFontMetrics(font()).horizontalAdvance(text_);
    if (hasUndo()) width += toastSpacing + undo->sizeHint().width();
    return QSize(width, toastHeight).grownBy(shadowRoom());
}

void Toast::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeUndo();
}

void Toast::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) placeUndo();
}

void Toast::placeUndo() {
    const QSize button = undo->sizeHint();
    const QRect box = capsule();
    const QRect at(box.right() + 1 - toastPadding - button.width(), box.center().y() - button.height() / 2,
                   button.width(), button.height());
    undo->setGeometry(visual(this, at));
}

void Toast::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    const bool dark = t.theme.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = capsule();
    const qreal round = box.height() / 2;

    // A soft shadow: black at 0.2 in all, spread over 14 and 6 down.
    painter.setPen(Qt::NoPen);
    constexpr int layers = 7;
    for (int i = layers; i >= 1; --i) {
        const qreal spread = i * 2.0;
        painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.2 / layers)));
        painter.drawRoundedRect(
            box.translated(0, 6).adjusted(-spread, -spread, spread, spread).adjusted(2, 2, -2, -2),
            round + spread - 2, round + spread - 2);
    }

    painter.setBrush(dark ? t.ink() : QColor(0x1F, 0x1B, 0x16));
    painter.drawRoundedRect(box, round, round);

    painter.setFont(font());
    painter.setPen(dark ? t.bg() : QColor(Qt::white));
    QRect textRect = capsule().adjusted(toastPadding, 0, -toastPadding, 0);
    if (hasUndo()) textRect.setRight(textRect.right() - toastSpacing - undo->sizeHint().width());
    painter.drawText(visual(this, textRect), Qt::AlignVCenter | Qt::AlignLeading, text_);
}

// ---- SheetBar

namespace {
QWidget* fixedSpace(int width, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedSize(width, 1);
    space->setAttribute(Qt::WA_TransparentForMouseEvents);
    return space;
}
} // namespace

SheetBar::SheetBar(AppState& app, QWidget* parent) : QWidget(parent), app(app) {
    setObjectName(QStringLiteral("sheetBar"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(2);

    windowButtonsRoom = fixedSpace(66, this);
    showMargin = new IconButton(QStringLiteral("sidebar.leading"), 30, this);
    newNote = new IconButton(QStringLiteral("square.and.pencil"), 30, this);
    newNoteGap = fixedSpace(8, this);
    back = new IconButton(QStringLiteral("chevron.left"), 28, this);
    forward = new IconButton(QStringLiteral("chevron.right"), 28, this);
    for (QWidget* item :
         {windowButtonsRoom, static_cast<QWidget*>(showMargin), static_cast<QWidget*>(newNote), newNoteGap,
          static_cast<QWidget*>(back), static_cast<QWidget*>(forward)})
        row->addWidget(item, 0, Qt::AlignVCenter);
    // The note page's bar sits here, 6 after the chevrons; every other page leaves the room empty.
    noteSlot = new QHBoxLayout;
    noteSlot->setContentsMargins(6 - row->spacing(), 0, 0, 0);
    row->addLayout(noteSlot, 1);

    connect(showMargin, &QAbstractButton::clicked, this, [this] { this->app.toggleMargin(); });
    connect(newNote, &QAbstractButton::clicked, this, [this] { this->app.newNote(std::nullopt, QString()); });
    connect(back, &QAbstractButton::clicked, this, [this] { this->app.router().goBack(); });
    connect(forward, &QAbstractButton::clicked, this, [this] { this->app.router().goForward(); });
    connect(&app.router(), &Router::changed, this, &SheetBar::refresh);
    connect(&app, &AppState::changed, this, &SheetBar::refresh);
    refresh();
}

NoteBar* SheetBar::noteBar() const {
    return noteBar_;
}

void SheetBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) refresh();
}

void SheetBar::refresh() {
    const Lang lang = app.lang();
    const bool hidden = app.marginHidden();
    for (QWidget* item :
         {windowButtonsRoom, static_cast<QWidget*>(showMargin), static_cast<QWidget*>(newNote), newNoteGap})
        item->setVisible(hidden);
    showMargin->setToolTip(
        KeyText::tip(Strings::text(QStringLiteral("Show the margin"), lang), Shortcuts::toggleMargin()));
    newNote->setToolTip(KeyText::tip(Strings::text(QStringLiteral("New note"), lang), Shortcuts::newNote()));
    back->setToolTip(KeyText::tip(Strings::text(QStringLiteral("Back"), lang), Shortcuts::back()));
    forward->setToolTip(KeyText::tip(Strings::text(QStringLiteral("Forward"), lang), Shortcuts::forward()));
    // The back chevron points towards the reading start.
    const bool rtl = isRightToLeft();
    back->setSymbol(rtl ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left"));
    forward->setSymbol(rtl ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"));
    back->setEnabled(!app.router().backStack().isEmpty());
    forward->setEnabled(!app.router().forwardStack().isEmpty());

    // A bar of its own for each note, made anew when the route names another one.
    const Route& route = app.router().route();
    const std::optional<QString> note = route.kind() == Route::Kind::note ? route.id() : std::nullopt;
    if (noteBar_ && (!note || noteBar_->noteId() != *note)) delete noteBar_.data();
    if (note && !noteBar_) {
        noteBar_ = new NoteBar(app, *note, this);
        noteSlot->addWidget(noteBar_);
    }
}

// ---- Sheet

Sheet::Sheet(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), bar_(new SheetBar(app, this)), frame(new SheetFrame(this)) {
    setObjectName(QStringLiteral("sheet"));
    pageRoute_ = app.router().route();
    page_ = makePage(app, pageRoute_, this);
    frame->raise();
    // Router::changed also reports moves of the history alone; only a new route makes a new page.
    connect(&app.router(), &Router::changed, this, [this] {
        if (this->app.router().route() != pageRoute_) showRoute();
    });
}

QWidget* Sheet::makePage(AppState& app, const Route& route, QWidget* parent) {
    switch (route.kind()) {
    case Route::Kind::home: {
        auto* home = new HomePage(app, parent);
        // The field asks about the note the page offers to continue, whichever that is when asked.
        home->setAskField(new AskDalo(app, AskDalo::NoteId([home] { return home->continueNoteId(); })));
        return home;
    }
    case Route::Kind::library:
        return new LibraryPage(app, route.id(), parent);
    case Route::Kind::trash:
        return new TrashPage(app, parent);
    case Route::Kind::settings: {
        auto* settings = new SettingsPage(app, parent);
        settings->setAccountPanel(new AccountPanel(app));
        return settings;
    }
    case Route::Kind::cards:
        return new CardsPage(app, parent);
    case Route::Kind::deck:
        return new DeckPage(app, route.id().value_or(QString()), parent);
    case Route::Kind::review:
        return new ReviewPage(app, route.id(), parent);
    case Route::Kind::note:
        // The note page shows handwriting notebooks in their own viewer.
        return new NotePage(app, route.id().value_or(QString()), parent);
    default:
        break;
    }
    // Every other page is a placeholder until its own view is built.
    return new PagePlaceholder(app, route.kind(), parent);
}

QRect Sheet::pageRect() const {
    return rect().adjusted(0, barHeight, 0, 0);
}

void Sheet::showRoute() {
    // The next page reads the library: what was typed on this one is written first.
    app.saveEditor();
    pageRoute_ = app.router().route();
    QWidget* old = page_;
    page_ = makePage(app, pageRoute_, this);
    page_->setGeometry(pageRect());
    page_->show();
    frame->raise();

    // The new page rises 4 into place while fading in; the old one sinks 4 while fading out.
    const auto placeAt = [this](QWidget* page, qreal p) {
        page->move(pageRect().topLeft() + QPoint(0, qRound((1 - p) * 4)));
    };
    present(page_, true, 160, QEasingCurve::OutCubic, placeAt);
    if (old) {
        if (old->isAncestorOf(focusWidget())) old->clearFocus();
        present(old, false, 160, QEasingCurve::OutCubic, placeAt);
    }
}

void Sheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bar_->setGeometry(0, 0, width(), barHeight);
    if (page_) page_->setGeometry(pageRect());
    frame->setGeometry(rect());
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Themed::tokens(this).raised());
    painter.drawRoundedRect(QRectF(rect()), sheetRadius, sheetRadius);
}

// ---- RootView

RootView::RootView(AppState& app, QWidget* parent)
    : QWidget(parent), app(app), sheet_(new Sheet(app, this)), undoShortcut(new QShortcut(this)) {
    setObjectName(QStringLiteral("root"));
    setFocusPolicy(Qt::ClickFocus);
    undoShortcut->setKey(QKeySequence::Undo);
    undoShortcut->setContext(Qt::WindowShortcut);
    connect(undoShortcut, &QShortcut::activated, this, [this] { undo(); });
    connect(&app, &AppState::changed, this, [this] { follow(true); });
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
    marginShown = app.marginHidden() ? 0 : 1;
    follow(false);
}

RootView::~RootView() = default;

Margin* RootView::margin() const {
    return margin_;
}

void RootView::follow(bool animate) {
    followMargin(animate);
    followOverlay(assistant_, app.daloOpen(), makeAssistantPanel, animate ? 300 : 0,
                  &RootView::placeAssistant);
    followToast(animate);
    followOverlay(palette_, app.paletteOpen(), makePaletteOverlay, animate ? 140 : 0,
                  &RootView::placePalette);
    updateUndoShortcut();
}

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
    raiseOverlays();

    marginMotion->stop();
    const qreal target = shown ? 1 : 0;
    if (!animate || !window()->isVisible()) {
        marginShown = target;
        relayout();
        if (leavingMargin) leavingMargin->deleteLater();
        return;
    }
    marginMotion->setStartValue(marginShown);
    marginMotion->setEndValue(target);
    marginMotion->start();
}

void RootView::placeAssistant(QWidget* panel, qreal p) {
    const int panelHeight = std::max(0, height() - assistantTop - assistantInset);
    const int panelWidth = std::min(assistantWidth, width());
    const int slide = qRound((1 - p) * (panelWidth + assistantInset));
    const QRect at(width() - assistantInset - panelWidth + slide, assistantTop, panelWidth, panelHeight);
    // The panel draws its shadow in a margin of its own around that.
    panel->setGeometry(visual(this, at).marginsAdded(DaloPanel::shadowRoom()));
}

void RootView::placeToast(QWidget* widget, qreal p) {
    const QSize size = widget->sizeHint();
    // The capsule's foot stands 26 above the window's; the shadow's room hangs below it.
    const int capsuleBottom = size.height() - Toast::shadowRoom().bottom();
    const int y = height() - toastBottom - capsuleBottom + qRound((1 - p) * (toastBottom + size.height()));
    widget->setGeometry((width() - size.width()) / 2, y, size.width(), size.height());
}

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
        slot->setProperty(presenceKey, 0.0);
        raiseOverlays();
        present(slot, true, ms, QEasingCurve::OutCubic, at);
    } else {
        QWidget* leaving = slot;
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
    const bool pageTakes = dynamic_cast<TakesBack*>(sheet_->page()) != nullptr;
    undoShortcut->setEnabled(pageTakes || (app.toastText() && app.undoAction()));
}

void RootView::answerNewNote() {
    app.newNote(std::nullopt, QString());
}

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
    if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Themed::tokens(this).bg());
}
