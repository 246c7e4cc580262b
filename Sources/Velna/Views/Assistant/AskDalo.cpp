/*
 * Builds two forms in one column, the question row and the signed-out text with its link, and
 * shows one of them depending on whether the account has a person. Typing, account changes and app
 * state changes all lead to refresh, which sets texts, visibility and the button from scratch. A
 * question goes from send to the app-wide chat, whose answer is not shown here.
 */
#include "AskDalo.h"

#include "Access.h"
#include "AppState.h"
#include "DaloViews.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int rowHeight = 46;
constexpr qreal radius = 14;
} // namespace

// A fixed id is wrapped in a function, so send has one way to ask for the note.
AskDalo::AskDalo(AppState& app, std::optional<QString> noteId, QWidget* parent)
    : AskDalo(app, NoteId([noteId] { return noteId; }), parent) {}

AskDalo::AskDalo(AppState& app, NoteId noteId, QWidget* parent)
    : QWidget(parent), app(app), noteId(std::move(noteId)) {
    setObjectName(QStringLiteral("askDalo"));
    auto* forms = new QVBoxLayout(this);
    forms->setContentsMargins(0, 0, 0, 0);

    askRow = new QWidget(this);
    askRow->setFixedHeight(rowHeight);
    auto* row = new QHBoxLayout(askRow);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    field_ = new QLineEdit(askRow);
    field_->setFrame(false);
    field_->setFont(Fonts::text(14.5));
    // The field paints no background of its own, so the rounded box drawn by paintEvent shows
    // through behind it.
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    sendButton_ = new RoundButton(QStringLiteral("arrow.up"), 26, 12, askRow);
    row->addWidget(new DaloMark(26, askRow), 0, Qt::AlignVCenter);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(sendButton_, 0, Qt::AlignVCenter);
    forms->addWidget(askRow);

    signedOut = new QWidget(this);
    auto* column = new QVBoxLayout(signedOut);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* aboutRow = new QHBoxLayout;
    aboutRow->setSpacing(10);
    about = new DaloText(
        DaloText::Kind::plain, 13.5, 2, [](const Tokens& t) { return t.ink2(); }, signedOut);
    aboutRow->addWidget(new DaloMark(26, signedOut), 0, Qt::AlignVCenter);
    aboutRow->addWidget(about, 1, Qt::AlignVCenter);
    column->addLayout(aboutRow);
    // The label is empty here because refresh fills it in the current language.
    signIn = new LinkButton(
        {}, true,
        [this] {
            this->app.account().signIn();
            this->app.router().go(Route::settings());
        },
        signedOut);
    column->addWidget(signIn, 0, Qt::AlignLeading);
    forms->addWidget(signedOut);

    connect(field_, &QLineEdit::returnPressed, this, &AskDalo::send);
    connect(sendButton_, &QAbstractButton::clicked, this, &AskDalo::send);
    connect(field_, &QLineEdit::textChanged, this, &AskDalo::refresh);
    connect(&app.account(), &Account::changed, this, &AskDalo::refresh);
    connect(&app, &AppState::changed, this, &AskDalo::refresh);
    refresh();
}

bool AskDalo::showsField() const {
    // Asks for the explicit hidden flag, not visibility on screen, so the answer is right even
    // before the window is shown.
    return !askRow->isHidden();
}

void AskDalo::refresh() {
    const Lang lang = app.lang();
    const bool signedIn = app.account().person().has_value();
    askRow->setVisible(signedIn);
    signedOut->setVisible(!signedIn);
    field_->setPlaceholderText(Strings::text(QStringLiteral("Ask about your notes"), lang));
    Access::setName(field_, field_->placeholderText());
    Access::setName(sendButton_, Strings::text(QStringLiteral("Send"), lang));
    Access::setName(about, Strings::text(QStringLiteral("Dalo"), lang));
    const bool typed = !field_->text().isEmpty();
    sendButton_->setFilled(typed);
    sendButton_->setEnabled(typed);
    about->setText(Strings::text(
        QStringLiteral("Dalo answers questions about your notes, explains, and quizzes you."), lang));
    signIn->setText(Strings::text(QStringLiteral("Sign in to ask Dalo"), lang));
    signIn->updateGeometry();
    // The box is painted by this widget, not by the row, so a switch between the forms needs a
    // repaint here.
    update();
}

void AskDalo::send() {
    const QString text = field_->text();
    // Return arrives with an empty field too, although the button is disabled then. Blanks count
    // as text.
    if (text.isEmpty()) return;
    app.setDaloOpen(true);
    // The function may itself be empty, and calling an empty one would throw. An id whose note the
    // library does not find gives a question without a note.
    const std::optional<QString> id = noteId ? noteId() : std::nullopt;
    const std::optional<Note> note = id ? app.library().note(id) : std::nullopt;
    app.dalo().send(text, app.account(), note);
    field_->clear();
}

void AskDalo::paintEvent(QPaintEvent*) {
    if (!showsField()) return;
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(t.raised());
    painter.setPen(QPen(t.line(), 1));
    // Half a pixel inwards on each side keeps the 1 wide outline inside the row and on whole
    // pixels.
    painter.drawRoundedRect(QRectF(askRow->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
