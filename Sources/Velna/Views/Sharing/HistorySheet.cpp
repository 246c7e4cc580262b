/*
 * Keeps a version list and a preview in step with the sheet's fields: handlers change the fields,
 * and refresh() rewrites the widgets from them. Picking a row runs open(), which fetches that
 * version's document into chosenJSON_, and restore() does nothing without it. A restore saves the
 * editor, sends the body about to be replaced to the backend, and goes on to write() when the
 * reply or the user allows it. build() has to run before refresh() and load(), as both reach
 * widgets it creates.
 */
#include "HistorySheet.h"

#include "Access.h"
#include "AppState.h"
#include "Codec.h"
#include "Divider.h"
#include "Fonts.h"
#include "Ids.h"
#include "Kit.h"
#include "Sentence.h"
#include "Spinner.h"
#include "Store.h"
#include "TextLine.h"
#include "Themed.h"
#include "When.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

QString say(const char* english, Lang lang) {
    return Strings::text(QString::fromUtf8(english), lang);
}

std::optional<JSON> member(const JSON& value, const char* key) {
    return value[QString::fromLatin1(key)];
}

// The preview: plain text, selectable, 14.5 with 4 between lines.
class PreviewText : public QTextEdit {
public:
    explicit PreviewText(QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        // setReadOnly() replaces the interaction flags, so selection by keyboard has to be
        // switched on after it.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setFont(Fonts::text(14.5));
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
    }
    // Hides QWidget::show(), so it is reached only through a PreviewText pointer. The colour is
    // set before the text is compared because it can change while the text stays the same, as
    // after a change of theme.
    void show(const QString& text, const QColor& color) {
        QPalette look = palette();
        look.setColor(QPalette::Text, color);
        look.setColor(QPalette::Base, Qt::transparent);
        setPalette(look);
        // refresh() runs whenever the app's state changes. Setting the same text again would drop
        // the reader's selection and scroll position.
        if (text == toPlainText()) return;
        setPlainText(text);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spaced;
        spaced.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spaced);
    }
};

} // namespace

// The sheet holds its own copy of the note, as it was on opening. refresh() runs before load() so
// that the words and a turning spinner are there while the list is fetched: loading_ starts as
// true.
HistorySheet::HistorySheet(AppState& app, const Note& note, std::function<void()> close, QWidget* parent)
    : QWidget(parent), app(app), note(note), close(std::move(close)) {
    setObjectName(QStringLiteral("historySheet"));
    setFixedSize(sheetWidth, sheetHeight);
    // The language is read when the question is asked, not when the sheet is made. exec() blocks
    // until there is an answer; Cancel, or Escape, gives false, and only the destructive button
    // gives true.
    confirmOverwrite = [this] {
        const Lang lang = this->app.lang();
        QMessageBox box(QMessageBox::Warning, say("Version history", lang),
                        say("The note's current text could not be kept as a version. Restore anyway?", lang),
                        QMessageBox::NoButton, this);
        QPushButton* anyway = box.addButton(say("Restore Anyway", lang), QMessageBox::DestructiveRole);
        box.addButton(say("Cancel", lang), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == anyway;
    };
    build();
    connect(&app, &AppState::changed, this, &HistorySheet::refresh);
    refresh();
    load();
}

void HistorySheet::build() {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(this);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(22, 22, 22, 22);
    title = new TextLine(Fonts::display(24, 600), &Tokens::ink, header);
    head->addWidget(title, 0, Qt::AlignVCenter);
    head->addStretch(1);
    closeButton_ = new QuietButton(QString(), true, header);
    head->addWidget(closeButton_, 0, Qt::AlignVCenter);
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close) close();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut works while the focus is on the sheet or a widget inside it. It clicks the
    // button, so Escape and Close take the same path.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, closeButton_, &QAbstractButton::click);
    stack->addWidget(header);

    auto* body = new QWidget(this);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* scroller = new QScrollArea(body);
    scroller->setFixedWidth(listWidth);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(10, 0, 10, 10);
    listColumn->setSpacing(2);
    spinner = new Spinner(list);
    auto* spinnerBox = new QHBoxLayout;
    spinnerBox->setContentsMargins(12, 12, 12, 12);
    spinnerBox->addWidget(spinner);
    spinnerBox->addStretch(1);
    listColumn->addLayout(spinnerBox);
    message = new Sentence(
        Fonts::text(13.5), [](const Tokens& t) { return t.ink3(); }, list);
    auto* messageBox = new QVBoxLayout;
    messageBox->setContentsMargins(12, 12, 12, 12);
    messageBox->addWidget(message);
    listColumn->addLayout(messageBox);
    rows_ = new VersionRows(list);
    rows_->onClick = [this](qsizetype row) { open(rows_->rows().value(row).id); };
    listColumn->addWidget(rows_);
    listColumn->addStretch(1);
    scroller->setWidget(list);
    // setWidget() switches automatic background filling on, so it has to be switched off again
    // after that call.
    list->setAutoFillBackground(false); // the sheet's colour shows through
    columns->addWidget(scroller);
    columns->addWidget(new Divider(Qt::Vertical, body));

    auto* pane = new QWidget(body);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(20, 20, 20, 20);
    paneColumn->setSpacing(12);
    previewText = new PreviewText(pane);
    paneColumn->addWidget(previewText, 1);
    problemText = new Sentence(
        Fonts::text(13), [](const Tokens&) { return Sentence::problemColor(); }, pane);
    paneColumn->addWidget(problemText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    restoreButton_ = new PrimaryButton(QString(), true, pane);
    buttons->addWidget(restoreButton_);
    paneColumn->addLayout(buttons);
    connect(restoreButton_, &QAbstractButton::clicked, this, &HistorySheet::restore);
    columns->addWidget(pane, 1);
    stack->addWidget(body, 1);
}

// The first line is the version's name, or its age when it has none. The second joins the author
// and the word count, leaves out whichever is missing, and is empty without both.
VersionRows::Row HistorySheet::rowOf(const JSON& version, double now, Lang lang) {
    VersionRows::Row row;
    const auto text = [&](const char* key) {
        const std::optional<JSON> value = member(version, key);
        return value ? value->string() : std::nullopt;
    };
    const auto number = [&](const char* key) {
        const std::optional<JSON> value = member(version, key);
        return value ? value->number() : std::nullopt;
    };
    row.id = text("id").value_or(QString());
    if (const std::optional<QString> name = text("name"))
        row.first = *name;
    else
        row.first = When::ago(number("createdAt").value_or(0), now);
    QStringList parts;
    if (const std::optional<QString> author = text("authorName")) parts << *author;
    // Whole words only, and only a count that is one.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Casting a double outside the range of qint64 is undefined, so the range is tested first.
    // 2^63 itself is out, since the largest qint64 is one less, and -2^63 is in. NaN and
    // infinities are dropped, and 12.7 counts as 12.
    if (const std::optional<double> words = number("wordCount");
        words && std::isfinite(*words) && std::trunc(*words) >= -limit && std::trunc(*words) < limit)
        parts << Strings::counted(qint64(std::trunc(*words)), QStringLiteral("1 word"),
                                  QStringLiteral("%d words"), lang);
    row.second = parts.join(QStringLiteral(" · "));
    return row;
}

// Each way out clears loading_ and refreshes: until then the spinner turns and the empty-list
// message stays hidden.
void HistorySheet::load() {
    if (!app.account().person()) {
        loading_ = false;
        refresh();
        return;
    }
    app.account().query(QStringLiteral("versions:list"), {{QStringLiteral("noteId"), note.id}}, this,
                        [this](const BackendCall::Result& listed) {
                            if (listed.ok()) {
                                const std::optional<JSON> list = member(listed.value, "versions");
                                versions_ = list ? list->array().value_or(JSONArray()) : JSONArray();
                            } else {
                                problem_ = Account::words(listed.error);
                            }
                            loading_ = false;
                            refresh();
                        });
}

void HistorySheet::open(const QString& id) {
    // A restore under way writes the version shown: the choice stays until it ends.
    if (restoring_) return;
    // What showed belongs to the version chosen before: it goes at once.
    chosen_ = id;
    // restore() refuses to run without chosenJSON_, so the former version cannot be written while
    // the new one is on its way.
    chosenJSON_.reset();
    preview_.clear();
    refresh();
    if (!app.account().person()) return;
    app.account().query(QStringLiteral("versions:get"), {{QStringLiteral("versionId"), id}}, this,
                        [this, id](const BackendCall::Result& got) {
                            // Click A, then B: A's reply finds B in chosen_ and is dropped, even
                            // when it comes after B's.
                            if (chosen_ != id) return; // another version was chosen since
                            if (!got.ok()) {
                                problem_ = Account::words(got.error);
                            } else if (const std::optional<JSON> text = member(got.value, "json");
                                       text && text->string()) {
                                // The document comes as a string that holds JSON, so it is parsed
                                // on its own. If that fails, chosenJSON_ stays empty and Restore
                                // stays disabled.
                                if (const std::optional<JSON> document = JSON::parse(*text->string())) {
                                    chosenJSON_ = document;
                                    preview_ = Codec::plainText(*document);
                                }
                            }
                            refresh();
                        });
}

void HistorySheet::restore() {
    if (!chosenJSON_ || restoring_) return;
    // What the editor holds is the text being replaced: it must be stored before it is read.
    if (!app.saveEditor()) {
        problem_ = Account::words(std::exception_ptr());
        refresh();
        return;
    }
    const JSON document = *chosenJSON_;
    const std::optional<Store::StoredBody> replaced = app.library().store().body(note.id);
    // With no stored body there is nothing to keep, and signed out there is no account to keep it
    // in: both go straight to the write.
    if (!replaced || !app.account().person()) return write(document);

    restoring_ = true;
    refresh();
    const BackendCall::Args args{{QStringLiteral("noteId"), note.id},
                                 {QStringLiteral("json"), replaced->json},
                                 {QStringLiteral("kind"), QStringLiteral("restore")}};
    app.account().mutation(QStringLiteral("versions:save"), args, this,
                           [this, document](const BackendCall::Result& kept) {
                               // Cleared whatever the reply, or the sheet would refuse each later
                               // choice and restore. After a failed call the write goes ahead only
                               // if confirmOverwrite is set and answers true; otherwise the note
                               // keeps its text.
                               restoring_ = false;
                               // The replaced text may exist nowhere else: overwrite it only when asked to.
                               if (!kept.ok() && !(confirmOverwrite && confirmOverwrite())) {
                                   problem_ = Account::words(kept.error);
                                   refresh();
                                   return;
                               }
                               write(document);
                           });
}

void HistorySheet::write(const JSON& document) {
    // Only the body is put back. The title is the library's present one, so a rename made since
    // the sheet opened survives; the title from the opening serves when the library no longer has
    // the note.
    const std::optional<Note> current = app.library().note(note.id);
    const QString title = current ? current->title : note.title;
    if (app.library().save(note.id, title, document) == SaveOutcome::failed) {
        refresh(); // the library says why
        return;
    }
    // The editor was last in step with the text just replaced, so it is told to reload. close()
    // comes last because the lines before it still use the sheet's members.
    app.editor().reload();
    app.toast(say("Version restored", app.lang()));
    if (close) close();
}

// Takes the language, the sign-in state and the colours anew on each run, so one call is enough
// after any change, provided build() has run.
void HistorySheet::refresh() {
    const Lang lang = app.lang();
    const bool signedIn = app.account().person().has_value();
    title->setText(say("Version history", lang));
    Access::setName(rows_, title->text());
    closeButton_->setText(say("Close", lang));
    spinner->setSpinning(loading_);
    message->setText(signedIn ? say("No versions yet. The account keeps one as you write.", lang)
                              : say("Sign in to keep versions of your notes.", lang));
    message->setVisible(!loading_ && versions_.isEmpty());
    QList<VersionRows::Row> rows;
    const double now = nowMs();
    for (const JSON& version : versions_)
        rows << rowOf(version, now, lang);
    // Ages in the rows move on with the clock, so the same versions can give new rows. The list is
    // set again only when a row differs.
    if (rows != rows_->rows()) rows_->setRows(rows);
    rows_->setChosen(chosen_);
    const Tokens t = Themed::tokens(this);
    // The member is declared as a QTextEdit, whose show() takes no text; build() put a PreviewText
    // there, so the cast holds. An empty preview_ brings up the hint, also while a version is
    // being fetched.
    static_cast<PreviewText*>(previewText)
        ->show(preview_.isEmpty() ? say("Choose a version to read it.", lang) : preview_,
               preview_.isEmpty() ? t.ink3() : t.ink2());
    // The preview reads as the version it shows.
    const QString shownVersion = rows_->rows().value(rows_->accessibleCurrentRow()).first;
    Access::setName(previewText, chosen_ && !shownVersion.isEmpty() ? shownVersion : title->text());
    problemText->setText(problem_.value_or(QString()));
    problemText->setVisible(problem_.has_value());
    restoreButton_->setText(say("Restore this version", lang));
    restoreButton_->setEnabled(chosenJSON_.has_value() && !restoring_);
    Q_EMIT changed();
}

QStringList HistorySheet::shownTexts() const {
    QStringList shown{title->text(), closeButton_->text()};
    // isVisibleTo(this) asks whether the part would show along with the sheet; isVisible() would
    // be false while the sheet itself is hidden.
    if (message->isVisibleTo(this)) shown << message->text();
    for (const VersionRows::Row& row : rows_->rows())
        shown << row.first << row.second;
    shown << previewText->toPlainText();
    if (problemText->isVisibleTo(this)) shown << problemText->text();
    shown << restoreButton_->text();
    // A null string equals an empty one here, so rows without a second line drop out.
    shown.removeAll(QString());
    return shown;
}

void HistorySheet::paintEvent(QPaintEvent*) {
    // The list and the preview do not fill their own backgrounds, so this colour is what shows
    // behind them.
    QPainter(this).fillRect(rect(), Themed::tokens(this).raised());
}
