/*
 * Decides what stands on a note's page and swaps it when the library, a sync or the editor
 * changes. refresh reads the note afresh and picks one of four contents; present tears the old one
 * down and builds the new one, and followNote then keeps the banner, the read-only state, the
 * editor's name and the published activity in step. followOutline runs on its own path, from link
 * changes and resizes, and also replaces the editor when the link's epoch has moved on. The
 * QPointer members turn null when their widgets are deleted, and the code relies on that to see
 * what exists.
 */
#include "NotePage.h"

#include "Access.h"
#include "AppState.h"
#include "BuildSettings.h"
#include "EditorHost.h"
#include "Fonts.h"
#include "Kit.h"
#include "NoteOutline.h"
#include "NoteTextView.h"
#include "NotebookPage.h"
#include "Symbols.h"
#include "TextLine.h"
#include "Themed.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int bannerHeight = 46;
constexpr int bannerSide = 28; // outside the banner's background
constexpr int bannerTop = 4;
constexpr int bannerInset = 16; // inside it
constexpr int outlineTop = 34;
constexpr int outlineTrailing = 28;
constexpr int outlineFadeMs = 200;

// What the page says for a note that is not there.
class MissingNote : public QWidget {
public:
    MissingNote(AppState& app, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setSpacing(10);
        column->addStretch(1);
        const Lang lang = app.lang();
        auto* title = new TextLine(Fonts::display(24, 600), &Tokens::ink, this);
        title->setText(Strings::text(QStringLiteral("This note is gone."), lang));
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto* back = new LinkButton(
            Strings::text(QStringLiteral("Back to the library"), lang), true,
            [&app] { app.router().go(Route::library()); }, this);
        back->setObjectName(QStringLiteral("backToLibrary"));
        column->addWidget(back, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
};

// A note whose text the backend has and this computer does not have yet: never an empty editor over it.
class StillDownloading : public QWidget {
public:
    StillDownloading(AppState& app, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        auto* line = new TextLine(Fonts::text(14), &Tokens::ink2, this);
        line->setObjectName(QStringLiteral("stillDownloading"));
        line->setText(Strings::text(QStringLiteral("This note is still downloading."), app.lang()));
        column->addWidget(line, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
};

// The editor is named for screen readers by the note it holds.
void nameEditor(EditorHost* host, const std::optional<Note>& note) {
    if (!host || !note) return;
    const QString name =
        note->title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), Strings::current()) : note->title;
    Access::setName(host->text(), name);
}

// Fades a widget from one opacity to another; a widget fading out is deleted at the end.
void fade(QWidget* widget, bool in) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(in ? 0 : 1);
    widget->setGraphicsEffect(effect);
    if (!widget->window()->isVisible()) {
        // In a window that is not shown the end state is taken at once: the effect is dropped, or
        // the widget deleted.
        widget->setGraphicsEffect(nullptr);
        if (!in) widget->deleteLater();
        return;
    }
    auto* motion = new QVariantAnimation(widget);
    motion->setDuration(outlineFadeMs);
    motion->setEasingCurve(QEasingCurve::OutCubic);
    motion->setStartValue(in ? 0.0 : 1.0);
    motion->setEndValue(in ? 1.0 : 0.0);
    QObject::connect(motion, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    QObject::connect(motion, &QVariantAnimation::finished, widget, [widget, in] {
        // Once fully in, the effect is removed, so the widget paints straight to the window again.
        if (in)
            widget->setGraphicsEffect(nullptr);
        else
            widget->deleteLater();
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// ---- DeletedBanner

DeletedBanner::DeletedBanner(AppState& app, const QString& noteId, QWidget* parent)
    : QWidget(parent), putBack(new PrimaryButton(QString(), true, this)) {
    setObjectName(QStringLiteral("deletedBanner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The layout starts at the pill's edge plus its inset, 28 + 16 = 44, where paintEvent puts the
    // symbol; the 16 pixels of spacing below keep the text off it.
    row->setContentsMargins(bannerSide + bannerInset, bannerTop, bannerSide + bannerInset, 0);
    row->setSpacing(12);
    row->addSpacing(16); // the symbol, painted
    auto* said = new TextLine(Fonts::text(14), &Tokens::ink2, this);
    said->setObjectName(QStringLiteral("bannerText"));
    row->addWidget(said, 1);
    row->addWidget(putBack);
    connect(putBack, &QAbstractButton::clicked, this, [&app, noteId] { app.library().restoreNote(noteId); });
    const auto retranslate = [this, said, &app] {
        said->setText(Strings::text(QStringLiteral("This note is in Recently deleted."), app.lang()));
        putBack->setText(Strings::text(QStringLiteral("Put Back"), app.lang()));
    };
    retranslate();
    connect(&app, &AppState::changed, this, retranslate);
}

QString DeletedBanner::text() const {
    return findChild<TextLine*>(QStringLiteral("bannerText"))->text();
}

QSize DeletedBanner::sizeHint() const {
    return {400, bannerTop + bannerHeight};
}

void DeletedBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The layout mirrors the text and the button, but the symbol is painted by hand and has to be
    // painted again on its other side.
    if (event->type() == QEvent::LayoutDirectionChange) update();
}

void DeletedBanner::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(bannerSide, bannerTop, -bannerSide, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.accentSoft());
    painter.drawRoundedRect(pill, 12, 12);
    const QRectF symbol(pill.left() + bannerInset, pill.center().y() - 8, 16, 16);
    Symbols::paint(painter, visualRect(layoutDirection(), QRectF(rect()), symbol), QStringLiteral("trash"),
                   t.accent());
}

// ---- NotePage

NotePage::NotePage(AppState& app, const QString& noteId, QWidget* parent)
    : QWidget(parent), app(app), noteId_(noteId), row(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("page"));
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    connect(&app.library(), &Library::notesChanged, this, &NotePage::refresh);
    connect(&app.editor(), &EditorLink::changed, this, &NotePage::followOutline);
    // A sync may bring the text of a note that was still downloading.
    connect(&app.account(), &Account::synced, this, &NotePage::refresh);
    refresh();
}

NotePage::~NotePage() {
    // The activity is published outside the page and would otherwise outlast it.
    withdrawActivity();
}

EditorHost* NotePage::host() const {
    return host_;
}

NoteOutline* NotePage::outline() const {
    return outline_;
}

UserActivity NotePage::activityFor(const Note& note) {
    UserActivity activity;
    activity.type = QString::fromLatin1(UserActivity::noteType);
    activity.userInfo.insert(QString::fromLatin1(UserActivity::noteIdKey), note.id);
    activity.title =
        note.title.isEmpty() ? Strings::text(QStringLiteral("Untitled"), Strings::current()) : note.title;
    // Strict parsing refuses an address that an odd id would break instead of mending it; the
    // activity then goes without a web page.
    const QUrl web(QStringLiteral("https://" VELNA_WEB_HOST "/workspace/n/") + note.id, QUrl::StrictMode);
    if (web.isValid()) activity.webpage = web;
    return activity;
}

void NotePage::refresh() {
    const std::optional<Note> note = app.library().note(noteId_);
    // The order counts: the note must exist before its kind is read, and a notebook is shown as
    // one even while the library reports it as downloading.
    const Shows next = !note                                ? Shows::missing
                       : note->kind == NoteKind::notebook   ? Shows::notebook
                       : app.library().downloading(noteId_) ? Shows::downloading
                                                            : Shows::editor;
    // shows_ starts out as missing, so the check of content makes the first call build a page even
    // when the note is gone.
    if (next != shows_ || !content) present(next);
    if (note && next == Shows::editor) followNote(*note);
}

void NotePage::present(Shows what) {
    // An editor going away writes what was typed first.
    if (host_) host_->flush();
    withdrawActivity();
    // The outline's box is a child of the page, not of content, so it needs its own delete. The
    // editor and the banner go with content.
    if (outline_) delete outline_->parentWidget();
    delete content;
    shows_ = what;
    switch (what) {
    case Shows::missing:
        content = new MissingNote(app, this);
        break;
    case Shows::notebook:
        content = new NotebookPage(app, *app.library().note(noteId_), this);
        break;
    case Shows::downloading:
        content = new StillDownloading(app, this);
        break;
    case Shows::editor: {
        content = new QWidget(this);
        column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const std::optional<Note> note = app.library().note(noteId_);
        // A deleted note's editor is read-only from the start; the banner is added by followNote,
        // which refresh calls next.
        buildHost(note && note->deletedAt);
        break;
    }
    }
    // Position 0 with the only stretch keeps the content before the outline and gives it the width
    // that is left.
    row->insertWidget(0, content, 1);
    content->show();
    followOutline();
}

void NotePage::buildHost(bool readOnly) {
    hostEpoch = app.editor().epoch();
    host_ = new EditorHost(app.library(), app.editor(), noteId_, readOnly, content);
    // The editor's find bar takes the kit's round buttons.
    host_->text()->findButtons = [](const QString& symbol, qreal side, qreal symbolSize, QWidget* parent) {
        auto* button = new IconButton(symbol, side, parent);
        button->setSymbolSize(symbolSize);
        return button;
    };
    nameEditor(host_, app.library().note(noteId_));
    column->addWidget(host_, 1);
}

void NotePage::followNote(const Note& note) {
    const bool deleted = note.deletedAt.has_value();
    if (deleted && !banner_) {
        banner_ = new DeletedBanner(app, noteId_, content);
        column->insertWidget(0, banner_);
    } else if (!deleted && banner_) {
        // Deleting it clears banner_, so a note deleted again gets a new one.
        delete banner_.data();
    }
    if (host_) host_->setReadOnly(deleted);
    nameEditor(host_, note);
    if (deleted) {
        withdrawActivity();
        return;
    }
    const UserActivity next = activityFor(note);
    // refresh runs on every change of the notes; an equal activity is left alone, so it is
    // published again only when something in it changed.
    if (activity == next) return;
    withdrawActivity();
    activity = next;
    UserActivities::becomeCurrent(next);
}

void NotePage::withdrawActivity() {
    // Calling this with nothing published does nothing, so the callers need not check first.
    if (activity) UserActivities::resignCurrent(*activity);
    activity.reset();
}

void NotePage::followOutline() {
    if (shows_ != Shows::editor) return;
    EditorLink& link = app.editor();
    // A reload asks for a new editor; never over text the store has not taken.
    if (link.epoch() != hostEpoch && heldEpoch != link.epoch()) {
        // With the editor built at epoch 3 and the link at 4, a failed flush holds 4: later calls
        // at that epoch leave the editor alone, and the next flush is tried from here at epoch 5.
        // After a successful one the editor is replaced and the new one starts at the link's
        // epoch.
        if (host_ && !host_->flush()) {
            heldEpoch = link.epoch();
        } else {
            heldEpoch.reset();
            // Read before the delete: the new editor takes over the old one's read-only state.
            const bool readOnly = host_ && host_->text()->isReadOnly();
            delete host_.data();
            buildHost(readOnly);
        }
    }
    // The link serves one editor at a time, and its headings count only while that editor is this
    // page's own.
    const bool mine = host_ && link.text() == host_->text();
    // At exactly 1020 pixels there is no outline; at 1021 two headings are enough.
    const bool wanted = mine && width() > outlineFrom && link.headings().size() >= 2;
    // When the answer is unchanged the outline is left alone, neither rebuilt nor faded again.
    if (wanted == bool(outline_)) return;
    if (wanted) {
        // The room after it is laid out with it, so it stays on the trailing side in either direction.
        auto* box = new QWidget(this);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(0, outlineTop, 0, 0);
        boxRow->setSpacing(0);
        outline_ = new NoteOutline(link, box);
        outline_->setFixedWidth(outlineWidth);
        boxRow->addWidget(outline_);
        boxRow->addSpacing(outlineTrailing);
        row->addWidget(box);
        box->show();
        fade(box, true);
    } else {
        QWidget* leaving = outline_->parentWidget();
        // Cleared before the fade ends, so a later call can build a new outline meanwhile. Taken
        // out of the layout, the old box keeps its place while it fades, but the text gets its
        // room at once.
        outline_ = nullptr;
        row->removeWidget(leaving);
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        fade(leaving, false);
    }
}

void NotePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followOutline();
}
