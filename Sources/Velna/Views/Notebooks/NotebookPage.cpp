/*
 * Shows one notebook as a scrolling column and keeps it in step with the library, the account, the
 * app state and the ink model. A change in the library goes through follow, which reads the note
 * and its page list again, hands the pages to the column, refreshes, and loads ink when the note's
 * updatedAt differs from the one last loaded. The other signals lead to refresh, which rebuilds
 * the texts and visibility from current state and fetches nothing. The spinner lies outside the
 * column's layout, so it is placed by hand after each resize and refresh.
 */
#include "NotebookPage.h"

#include "Access.h"
#include "AppState.h"
#include "BuildSettings.h"
#include "Endpoints.h"
#include "Fonts.h"
#include "InkPageColumn.h"
#include "Kit.h"
#include "Sentence.h"
#include "Spinner.h"
#include "Store.h"
#include "Symbols.h"
#include "Themed.h"
#include "Workspace.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int sidePadding = 52;
constexpr int verticalPadding = 24;
constexpr int spacing = 18;

// Looked up anew on each refresh, so the texts follow the language the app has at that moment.
QString say(const char* english, Lang lang) {
    return Strings::text(QString::fromUtf8(english), lang);
}

} // namespace

namespace {

// The rounded accent-tinted band that holds the read-only notice.
class NoticeBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath band;
        band.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(band, t.accentSoft());
    }
};

class NoticeSymbol : public QWidget {
public:
    explicit NoticeSymbol(QWidget* parent) : QWidget(parent) {
        // Rounded up, so a box with a fraction of a pixel still holds the whole symbol.
        const int side = int(std::ceil(Symbols::boxFor(13.5)));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Symbols::paint(painter, rect(), QStringLiteral("pencil.and.scribble"), Themed::tokens(this).accent(),
                       layoutDirection());
    }
};

} // namespace

NotebookPage::NotebookPage(AppState& app, const Note& note, QWidget* parent)
    : QScrollArea(parent), app(app), note_(note) {
    setObjectName(QStringLiteral("page"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The body takes the viewport's width, so the sentences and pages fit themselves to it; there
    // is no horizontal scroll bar to reach anything wider.
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column_ = new QVBoxLayout(body);
    column_->setContentsMargins(sidePadding, verticalPadding, sidePadding, verticalPadding);
    column_->setSpacing(spacing);

    title = new PageTitle(QString(), 34, false, body);
    column_->addWidget(title, 0, Qt::AlignLeading);

    notice = new NoticeBand(body);
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new NoticeSymbol(notice), 0, Qt::AlignVCenter);
    noticeText = new Sentence(
        Fonts::text(13.5), [](const Tokens& t) { return t.ink2(); }, notice);
    row->addWidget(noticeText, 1, Qt::AlignVCenter);
    openOnWeb = new QuietButton(QString(), false, notice);
    // The address is built at the click, from the note as it is then.
    connect(openOnWeb, &QAbstractButton::clicked, this, [this] { Workspace::open(webAddress(note_.id)); });
    row->addWidget(openOnWeb, 0, Qt::AlignVCenter);
    column_->addWidget(notice);

    signInText = new Sentence(
        Fonts::text(14), [](const Tokens& t) { return t.ink3(); }, body);
    column_->addWidget(signInText);
    problemText = new Sentence(
        Fonts::text(13), [](const Tokens&) { return Sentence::problemColor(); }, body);
    column_->addWidget(problemText);
    notReachedText = new Sentence(
        Fonts::text(14), [](const Tokens& t) { return t.ink3(); }, body);
    column_->addWidget(notReachedText);
    column = new InkPageColumn(app, model_, body);
    column_->addWidget(column);
    // Takes up the spare height, so a short notebook stays at the top instead of being spread out.
    column_->addStretch(1);
    setWidget(body);

    // A child of the scroll area and not of the body, so it stays in its corner while the pages
    // scroll.
    spinner_ = new Spinner(this);

    connect(&model_, &NotebookModel::changed, this, &NotebookPage::refresh);
    connect(&app.library(), &Library::notesChanged, this, &NotebookPage::follow);
    // The account may change without anyone signing in or out, so only a switch between the two
    // counts. load is called directly because the note's updatedAt is the same as before and
    // follow would skip it.
    connect(&app.account(), &Account::changed, this, [this] {
        const bool signedIn = this->app.account().person().has_value();
        if (signedIn == wasSignedIn) return;
        wasSignedIn = signedIn;
        refresh();
        if (signedIn) load(); // what could not load signed out can now
    });
    connect(&app, &AppState::changed, this, &NotebookPage::refresh);

    wasSignedIn = app.account().person().has_value();
    // loadedAt is still empty here and so differs from any updatedAt: this first call always
    // reaches load.
    follow();
}

QWidget* NotebookPage::spinner() const {
    return spinner_;
}

std::optional<InkManifest> NotebookPage::manifestOf(AppState& app, const QString& noteId) {
    const std::optional<Store::StoredBody> body = app.library().store().body(noteId);
    if (!body) return std::nullopt;
    const std::optional<JSON> json = JSON::parse(body->json);
    if (!json) return std::nullopt;
    return InkManifest::fromJSON(*json);
}

// The id is percent-encoded to stay one path segment: "a/b" becomes "a%2Fb". The encoded form is
// plain ASCII, so Latin-1 loses nothing.
QUrl NotebookPage::webAddress(const QString& noteId) {
    return Endpoints::append(Endpoints::current().site,
                             QStringLiteral("workspace/n/") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(noteId)));
}

// Runs for a change to any note. If the library no longer has this one, the last copy stays on
// show.
void NotebookPage::follow() {
    if (const std::optional<Note> stored = app.library().note(note_.id)) note_ = *stored;
    manifest = manifestOf(app, note_.id);
    column->setPages(manifest ? manifest->pages : QList<InkManifest::Page>());
    refresh();
    if (loadedAt != note_.updatedAt) load();
}

void NotebookPage::load() {
    // Set before the load starts, so further library changes with the same updatedAt do not start
    // it again.
    loadedAt = note_.updatedAt;
    // Without a page list there is nothing to fetch ink for.
    if (manifest) model_.load(note_, *manifest, app.account());
}

void NotebookPage::refresh() {
    const Lang lang = app.lang();
    title->setText(note_.title.isEmpty() ? say("Untitled", lang) : note_.title);
    // The pages scroll with the keyboard once they have it: they are named by their notebook.
    Access::setName(this, title->text());
    noticeText->setText(
        say("Handwriting is read-only on this computer for now. Write in this notebook on iPad or " //
            VELNA_WEB_HOST ".",
            lang));
    openOnWeb->setText(say("Open on the web", lang));
    signInText->setText(say("Sign in to see this notebook's handwriting.", lang));
    signInText->setVisible(!app.account().person());
    problemText->setText(model_.problem().value_or(QString()));
    problemText->setVisible(model_.problem().has_value());
    notReachedText->setText(say("This notebook has not reached this computer yet.", lang));
    notReachedText->setVisible(!manifest);
    column->setVisible(manifest.has_value());
    spinner_->setSpinning(model_.loading());
    placeSpinner();
}

QStringList NotebookPage::shownTexts() const {
    QStringList shown{title->text()};
    // isHidden tells only what refresh has hidden; isVisible would also be false for every
    // sentence while the page itself is not on screen.
    for (const Sentence* sentence : {noticeText, signInText, problemText, notReachedText})
        if (!sentence->isHidden()) shown << sentence->text();
    return shown;
}

void NotebookPage::resizeEvent(QResizeEvent* event) {
    // The base class goes first: it refits the body and may show or hide the scroll bar, which
    // moves the viewport edge that placeSpinner reads.
    QScrollArea::resizeEvent(event);
    placeSpinner();
}

void NotebookPage::placeSpinner() {
    const int padding = 16;
    const QRect inside = viewport()->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. With a viewport 800 wide from 0 and
    // a spinner 20 wide, x is 799 - 16 - 20 + 1 = 764, which leaves 16 pixels free on the right.
    const QRect at(inside.right() - padding - spinner_->width() + 1, inside.top() + padding,
                   spinner_->width(), spinner_->height());
    // Worked out for left to right, then mirrored within the whole scroll area for right to left.
    spinner_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), at));
    spinner_->raise();
}
