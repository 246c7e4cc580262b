// The note text view's spelling items in its context menu.
#include "NoteTextView.h"

#include "Strings.h"

#include <QMenu>
#include <QPointer>
#include <QTextDocument>

namespace {

constexpr int mostSuggestions = 5;

} // namespace

void NoteTextView::addSpellingItems(QMenu& menu, int position) {
    const std::optional<SpellChecker::Misspelling> found = spelling_.misspellingAt(position);
    if (!found) return;
    const SpellChecker::Misspelling word = *found;
    const Lang lang = Strings::current();
    // The menu waits for the user meanwhile (a sync may reload the note): the word is replaced only while
    // the text there still holds it.
    const QPointer<QTextDocument> shown = document();
    const auto stillThere = [this, shown, word] {
        if (!shown || document() != shown) return false;
        QTextCursor cursor(shown);
        cursor.setPosition(qMin(word.position + word.length, shown->characterCount() - 1));
        cursor.setPosition(word.position, QTextCursor::KeepAnchor);
        return cursor.selectedText() == word.text;
    };
    for (const QString& suggestion : spelling_.suggestions(word, mostSuggestions)) {
        QAction* item = menu.addAction(QString(suggestion).replace(QLatin1Char('&'), QLatin1String("&&")));
        connect(item, &QAction::triggered, this, [this, word, suggestion, stillThere] {
            if (!stillThere()) return;
            edit(word.position, word.position + word.length, [&](QTextCursor& cursor) {
                // The replacement looks like the word it replaces.
                QTextCursor first(document());
                first.setPosition(word.position + 1);
                cursor.setPosition(word.position);
                cursor.setPosition(word.position + word.length, QTextCursor::KeepAnchor);
                cursor.insertText(suggestion, first.charFormat());
                setTextCursor(cursor);
            });
        });
    }
    if (!menu.isEmpty()) menu.addSeparator();
    connect(menu.addAction(Strings::text(QStringLiteral("Add to Dictionary"), lang)), &QAction::triggered,
            this, [this, word] { spelling_.add(word); });
    connect(menu.addAction(Strings::text(QStringLiteral("Ignore Spelling"), lang)), &QAction::triggered, this,
            [this, word] { spelling_.ignore(word); });
    menu.addSeparator();
}
