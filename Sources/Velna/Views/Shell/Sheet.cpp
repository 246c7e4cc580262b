#include "Sheet.h"

#include "Access.h"
#include "AppState.h"
#include "Kit.h"
#include "NoteBar.h"
#include "PageFactory.h"
#include "PageFade.h"
#include "Shortcuts.h"
#include "Themed.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal sheetRadius = 14;
constexpr int barHeight = 44;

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

QWidget* fixedSpace(int width, QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setFixedSize(width, 1);
    space->setAttribute(Qt::WA_TransparentForMouseEvents);
    return space;
}

} // namespace

// ---- SheetBar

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
    // The note page's bar sits here, 6 after the chevrons; every other page leaves the room empty. Empty, it
    // still takes the rest of the bar, so the chevrons keep the leading edge.
    noteRoom = new QWidget(this);
    noteSlot = new QHBoxLayout(noteRoom);
    noteSlot->setContentsMargins(6 - row->spacing(), 0, 0, 0);
    noteSlot->setSpacing(0);
    row->addWidget(noteRoom, 1);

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
    Access::setTip(showMargin, Strings::text(QStringLiteral("Show the margin"), lang),
                   Shortcuts::toggleMargin());
    Access::setTip(newNote, Strings::text(QStringLiteral("New note"), lang), Shortcuts::newNote());
    Access::setTip(back, Strings::text(QStringLiteral("Back"), lang), Shortcuts::back());
    Access::setTip(forward, Strings::text(QStringLiteral("Forward"), lang), Shortcuts::forward());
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
        noteBar_ = new NoteBar(app, *note, noteRoom);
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

QRect Sheet::pageRect() const {
    return rect().adjusted(0, barHeight, 0, 0);
}

void Sheet::showRoute() {
    // The next page reads the library: what was typed on this one is written first.
    app.saveEditor();
    pageRoute_ = app.router().route();

    // What the page area shows now, drawn once: the old page, or the frame of a change still under way.
    const bool fades = window()->isVisible();
    QPixmap before;
    if (fades) before = fade_ ? fade_->frame() : page_ ? page_->grab() : QPixmap();
    if (fade_) fade_->finish();
    QWidget* old = page_;
    if (old) {
        if (old->isAncestorOf(focusWidget())) old->clearFocus();
        old->hide();
    }

    page_ = makePage(app, pageRoute_, this);
    page_->setGeometry(pageRect());
    page_->show();
    if (fades)
        fade_ = new PageFade(before, page_, old, this);
    else if (old)
        old->deleteLater();
    frame->raise();
}

void Sheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bar_->setGeometry(0, 0, width(), barHeight);
    if (page_) page_->setGeometry(pageRect());
    // The change's images are of the old size: the new page shows as it is.
    if (fade_) fade_->finish();
    frame->setGeometry(rect());
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Themed::tokens(this).raised());
    painter.drawRoundedRect(QRectF(rect()), sheetRadius, sheetRadius);
}
