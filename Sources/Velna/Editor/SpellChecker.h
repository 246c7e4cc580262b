#pragma once
// Continuous spell checking of the note text. It keeps, beside each paragraph, the misspelled words found in
// it (block user data: outside the document's text and formats, the undo history and the saved body) and
// paints them with a wavy underline over the text. The note's title line, code lines, rules, carried
// blocks, links, inline code and atoms are not checked; which words are is SpellWords' choice.
//
// Checking runs on the main thread in slices of a few milliseconds: paragraphs an edit changed once typing
// pauses, paragraphs found unchecked on screen as soon as possible, and the whole text in the background.
// Between a change and its check, the words after the change keep their marks, moved along.

#include "SpellDictionary.h"
#include "SpellWords.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTextCursor>
#include <QTimer>

#include <memory>
#include <optional>

class QPainter;
class QTextBlock;
class QTextDocument;

class SpellChecker : public QObject {
    Q_OBJECT
public:
    // How long typing must pause before the paragraphs it changed are checked.
    static constexpr int typingPauseMs = 250;
    // The longest a slice goes on checking before it lets events through.
    static constexpr int sliceMs = 4;
    // How soon a language whose dictionary was still loading is tried again.
    static constexpr int loadingRetryMs = 200;

    explicit SpellChecker(QObject* parent = nullptr);

    // None turns checking off and forgets every mark.
    void setDictionary(std::shared_ptr<SpellDictionary> dictionary);
    SpellDictionary* dictionary() const { return dictionary_.get(); }
    // Follows `document` from now on, checking it whole in the background.
    void setDocument(QTextDocument* document);

    // The misspelled words of a paragraph as last checked, as ranges of its text.
    QList<SpellWords::Word> marks(const QTextBlock& block) const;

    // A misspelled word of the text.
    struct Misspelling {
        int position = 0; // in the document
        int length = 0;
        QString text;
        Lang lang = Lang::en;
    };
    // The misspelled word a position lies in or touches.
    std::optional<Misspelling> misspellingAt(int position) const;
    QStringList suggestions(const Misspelling& word, int max) const;
    // The word is taken as spelled right (for good, or until the program ends): its marks go at once.
    void add(const Misspelling& word);
    void ignore(const Misspelling& word);

    // Checks everything that waits, now.
    void finish();
    // Whether nothing waits to be checked.
    bool idle() const;

    // Underlines the misspelled words of the paragraphs that meet `exposed` (document coordinates), and asks
    // for a prompt check of those among them not checked since they changed.
    void draw(QPainter& painter, const QRectF& exposed, const QColor& color);

Q_SIGNALS:
    // Some paragraph's marks changed.
    void marksChanged();

private:
    enum class Outcome { same, changed, waiting };

    void contentsChanged(int position, int removed, int added);
    void queue(const QTextBlock& block);
    void schedule(int delayMs);
    void slice();
    // Checks what waits: for a slice's time at most when `bounded`, else all that can be checked.
    void work(bool bounded);
    // Checks a paragraph unless it is checked as it stands.
    Outcome check(const QTextBlock& block);
    // The misspelled words of a paragraph; none while its language's dictionary loads.
    std::optional<QList<SpellWords::Word>> misspelled(const QTextBlock& block);
    // Drops the marks of a word now taken as spelled right.
    void forget(const Misspelling& word);

    std::shared_ptr<SpellDictionary> dictionary_;
    QPointer<QTextDocument> document_;
    QMetaObject::Connection watching_;
    // Paragraphs to check before the background pass, followed through edits.
    QList<QTextCursor> pending_;
    // The background pass: the number of the next paragraph it looks at; -1 when it is done.
    int sweepNext_ = -1;
    // The text changed during the background pass, which may have stepped over a paragraph.
    bool sweepAgain_ = false;
    // A paragraph waited for its language's dictionary during the latest pass.
    bool waited_ = false;
    QTimer timer_;
    // The dictionary's answers so far, per language.
    QHash<QString, bool> known_[2];
};
