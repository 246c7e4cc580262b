/*
 * Builds the panel's content whole from the library each time instead of updating single widgets.
 * Library, app and queue signals all start one zero-length timer, so a burst of changes gives a
 * single rebuild; while the panel is hidden they are ignored, which is why it must be rebuilt
 * before it is shown. Buttons and recent rows all go through open(), which brings up the main
 * window, emits acted() and leaves the action to a timer owned by the app state.
 */
#include "MenuBarPanel.h"

#include "Access.h"
#include "AppState.h"
#include "FocusRing.h"
#include "Fonts.h"
#include "Ids.h"
#include "QueueWatch.h"
#include "RowKeys.h"
#include "Themed.h"
#include "When.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One line of text, cut with an ellipsis when it does not fit, at the leading side.
class PanelText : public QWidget {
public:
    using Colour = QColor (Tokens::*)() const;
    // The colour is passed as a pointer to a Tokens method, not as a value, and is resolved on
    // each paint, so the text follows a change of theme.
    PanelText(const QString& text, const QFont& font, Colour colour, QWidget* parent = nullptr)
        : QWidget(parent), text(text), colour(colour) {
        setFont(font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        // Asks for the full width of the text; a layout may give less, and painting then shortens
        // the line.
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text), metrics.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen((Themed::tokens(this).*colour)());
        paintTextLine(painter, rect(), text, layoutDirection());
    }

private:
    QString text;
    Colour colour;
};

// The mark, 16 across in the accent colour, and the application's name.
class PanelHeader : public QWidget {
public:
    static constexpr int markSize = 16;
    static constexpr int spacing = 8;

    explicit PanelHeader(const QString& name, QWidget* parent = nullptr) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 0, 6, 8);
        row->setSpacing(spacing);
        mark = new QWidget(this);
        mark->setFixedSize(markSize, markSize);
        row->addWidget(mark, 0, Qt::AlignVCenter);
        row->addWidget(new PanelText(name, Fonts::display(17, 600), &Tokens::ink, this), 1, Qt::AlignVCenter);
        // The mark is a plain QWidget, so the header paints it through this filter instead of a
        // subclass of its own.
        mark->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == mark && event->type() == QEvent::Paint) {
            QPainter painter(mark);
            Brand::paint(painter, QRectF(mark->rect()), Themed::tokens(this).accent());
            // Stops the event here, so the mark's own paint handler does not run.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* mark;
};

// A widget holding one other with padding around it.
QWidget* padded(QWidget* content, const QMargins& margins) {
    // Made without a parent: the layout the box is added to gives it one, just as the box's own
    // layout takes over the content.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

} // namespace

MenuBarPanel::MenuBarPanel(AppState& app, std::function<void()> openMainWindow, QWidget* parent)
    : QWidget(parent), app(app), openMainWindow(std::move(openMainWindow)) {
    setFixedWidth(panelWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);

    pending.setSingleShot(true);
    // Starting a running timer only restarts it, so several changes in one turn of the event loop
    // lead to one rebuild.
    pending.setInterval(0);
    connect(&pending, &QTimer::timeout, this, &MenuBarPanel::rebuild);
    const auto changed = [this] {
        if (isVisible()) pending.start();
    };
    Library& library = app.library();
    // The list deduces a single element type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : {&Library::notesChanged, &Library::foldersChanged, &Library::cardsChanged,
                        &Library::reviewsChanged, &Library::decksChanged})
        connect(&library, signal, this, changed);
    connect(&app, &AppState::changed, this, changed);
    // The study button counts cards that fall due with the time, too.
    connect(new QueueWatch(library, this), &QueueWatch::passed, this, changed);
    rebuild();
}

qsizetype MenuBarPanel::dueCount(const Library& library, double now) {
    // All decks with one allowance of twenty new cards and today's end as the cut-off: the library's own
    // queue for no deck, counted without reading its cards.
    return library.dueCount(std::nullopt, now);
}

QList<Note> MenuBarPanel::recentNotes(const Library& library) {
    // mid() stops at the end of the list, so fewer than six notes simply give a shorter result.
    return library.notes(Place::all(), QString(), NoteSort::edited).mid(0, recentCount);
}

void MenuBarPanel::rebuild() {
    // A direct call also settles a rebuild still waiting, which would otherwise repeat the work.
    pending.stop();
    // The old content may be the sender of the click that led here, so it goes on the next turn.
    if (body) {
        // Hidden at once because a layout gives hidden widgets no room; otherwise the old and new
        // content would both count towards the height until the deletion.
        body->hide();
        body->deleteLater();
    }
    body = new QWidget(this);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);

    const Lang lang = app.lang();
    const auto text = [lang](const char* english) { return Strings::text(QString::fromUtf8(english), lang); };
    // One moment serves the due count and each row's age, so they cannot disagree within a
    // rebuild.
    const double now = nowMs();

    rows->addWidget(new PanelHeader(text("Velna")));

    auto* quickNote = new PrimaryButton(text("Quick note"));
    quickNote->setSymbol(QStringLiteral("square.and.pencil"));
    quickNote->setContentAlignment(Qt::AlignLeading);
    quickNote->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The inner lambda refers to the app state and not to the panel, since it runs after the
    // delay, when the panel may no longer exist.
    connect(quickNote, &QAbstractButton::clicked, this,
            [this] { open([&app = app] { app.newNote(std::nullopt, QString()); }); });
    rows->addWidget(quickNote);

    // With nothing due there is no button at all.
    if (const qsizetype due = dueCount(app.library(), now); due > 0) {
        auto* study = new QuietButton(
            Strings::counted(due, QStringLiteral("Study 1 card"), QStringLiteral("Study %d cards"), lang));
        study->setSymbol(QStringLiteral("rectangle.stack"));
        study->setContentAlignment(Qt::AlignLeading);
        study->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(study, &QAbstractButton::clicked, this,
                [this] { open([&router = app.router()] { router.go(Route::review()); }); });
        rows->addWidget(padded(study, {0, 4, 0, 0}));
    }

    const QList<Note> recent = recentNotes(app.library());
    if (!recent.isEmpty()) {
        // The 6 at either side lines the heading up with the rows below, whose text has the same
        // padding.
        rows->addWidget(padded(new PanelText(text("Recent"), Fonts::text(12, QFont::Medium), &Tokens::ink3),
                               {6, 12, 6, 2}));
        for (const Note& note : recent) {
            const QString title = note.title.isEmpty() ? text("Untitled") : note.title;
            // Copied because the list of notes ends with this function while the row's handler
            // lives on.
            const QString id = note.id;
            rows->addWidget(new RecentRow(title, When::ago(note.updatedAt, now), [this, id] {
                open([&router = app.router(), id] { router.go(Route::note(id)); });
            }));
        }
    }
    column->addWidget(body);
    // The panel is as tall as its content; a popup holding it follows.
    body->adjustSize();
    // Sizes are settled from the inside out: the body, the panel, then the window around it. A
    // panel that is its own window is finished here.
    adjustSize();
    if (window() != this) window()->adjustSize();
}

void MenuBarPanel::open(std::function<void()> action) {
    // The callback may be empty; the action is still scheduled.
    if (openMainWindow) openMainWindow();
    Q_EMIT acted();
    // Held by the app state, which outlives every window: the action runs even if the panel is gone.
    QTimer::singleShot(actionDelayMs, Qt::PreciseTimer, &app, std::move(action));
}

RecentRow::RecentRow(const QString& title, const QString& ago, std::function<void()> clicked, QWidget* parent)
    : WashWidget(false, 7, parent), title_(title), ago_(ago), clicked(std::move(clicked)) {
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    // The parameter of the same name has been moved from by now, so this-> is needed to reach the
    // member.
    Access::setRole(this, QAccessible::Button, [this] { this->clicked(); });
}

void RecentRow::paintEvent(QPaintEvent* event) {
    // The base class paints first so that its wash lies under the text.
    WashWidget::paintEvent(event);
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    const QFont timeFont = Fonts::text(11.5);
    const QFont titleFont = Fonts::text(13.5);
    const qreal timeWidth = QFontMetricsF(timeFont).horizontalAdvance(ago_);
    const qreal gap = 8;

    // Laid out left to right, the time at the trailing end, then placed for the row's direction.
    const QRectF inner = QRectF(rect()).adjusted(padding, 0, -padding, 0);
    const QRectF time(inner.right() - timeWidth, inner.top(), timeWidth, inner.height());
    const QRectF title(inner.left(), inner.top(), std::max<qreal>(0, time.left() - gap - inner.left()),
                       inner.height());
    const auto placed = [this](const QRectF& r) { return visualRect(layoutDirection(), rect(), r); };

    painter.setFont(timeFont);
    painter.setPen(t.ink3());
    painter.drawText(placed(time), Qt::AlignCenter, ago_);
    painter.setFont(titleFont);
    painter.setPen(t.ink());
    paintTextLine(painter, placed(title), title_, layoutDirection());
    if (FocusRing::shows(this)) FocusRing::paint(painter, rect(), radius(), t);
}

void RecentRow::keyPressEvent(QKeyEvent* event) {
    if (RowKeys::activates(*event)) {
        event->accept();
        clicked();
        return;
    }
    WashWidget::keyPressEvent(event);
}

void RecentRow::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row calls the click off, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        clicked();
        return;
    }
    WashWidget::mouseReleaseEvent(event);
}
