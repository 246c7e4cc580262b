#pragma once
// The editing surface of a note: one note body as rich text, one block per paragraph. The document holds
// only the note's keys (see EditorVocabulary.h); the view restyles the paragraphs an edit touched, paints
// the decorations under the text, and reports every user edit through the event queue.
//
// Every change the editor makes itself goes through edit(): one undo step, after which the paragraphs it
// touched get their paragraph look again and keep the invariants below, and the whole viewport repaints.
// - A rule or carried-block paragraph is exactly one object character; deleting into it or joining across
//   it removes it whole.
// - An inline atom is one object character; typing next to it never extends it.
// - In a note loaded with its title line, the first paragraph is the title: plain text of at most
//   titleLimit units, always carrying the title keys, which no other paragraph carries.

#include "Delta.h"
#include "EditorVocabulary.h"
#include "FindBar.h"
#include "NoteLayoutManager.h"
#include "SpellChecker.h"
#include "Theme.h"

#include <QMap>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <optional>

class QMenu;

class NoteTextView : public QTextEdit {
    Q_OBJECT
public:
    // Bare key to its new value; none removes the key.
    using BlockChange = QMap<QString, std::optional<AttrValue>>;

    // The longest title the note keeps, in UTF-16 units.
    static constexpr int titleLimit = 200;
    // The deepest list level.
    static constexpr int deepest = 3;

    explicit NoteTextView(QWidget* parent = nullptr);

    ThemeID theme() const { return theme_; }
    // Sets the theme and applies it; the same theme again does nothing.
    void setTheme(ThemeID theme);
    // Applies the theme to the decorations, the caret, the selection and every paragraph. Adds no undo step.
    void applyTheme();

    // Replaces the text with a note body: nothing to undo afterwards, the caret at 0, no edit reported.
    void load(const NativeDoc& doc);
    // The text as the editor delta, with the document attributes of the body last loaded.
    NativeDoc native() const;
    QList<DeltaOp> ops() const;

    // The paragraph keys of the paragraph at `location` (past the end: the last paragraph), as stored.
    DeltaAttrs blockAttrs(int location) const;
    // Changes the paragraph keys of every paragraph from `location` over `length` characters, as one undo
    // step. Nothing happens for an empty range or a read-only view.
    void setBlock(int location, int length, const BlockChange& change);
    // A paragraph format with a block change made to it.
    static QTextBlockFormat changed(QTextBlockFormat format, const BlockChange& change);
    // The kept paragraph attributes without the node ids of the paragraph and the list item; none when
    // nothing is left; the text itself when it is no JSON object.
    static std::optional<QString> withoutId(const QString& pa);

    // The one way the editor changes its own text. Runs `operation` on a copy of the view's cursor inside one
    // undo step, then gives the paragraphs between `from` and `to` (followed through the edit), those the
    // cursor ends in, and one more on each side their look and invariants, and repaints. The operation moves
    // the caret with setTextCursor when it means to. Edits may nest; the outermost one settles the paragraphs
    // all of them touched, so an operation may pass through states that break the invariants (a paragraph
    // made a rule before its text is the object character). False, with nothing run, in a read-only view.
    bool edit(int from, int to, const std::function<void(QTextCursor&)>& operation);
    // The same over the selection.
    bool edit(const std::function<void(QTextCursor&)>& operation);
    // Inside an edit: removes the characters between the cursor's anchor and position. A rule or carried
    // block it reaches into goes whole; two paragraphs it joins keep the second one's keys (the first one's
    // when the second is empty, and the note's title line stays the title).
    void removeSelection(QTextCursor& cursor);

    // Whether the text began with the note's title line when it was loaded.
    bool hasTitle() const { return hasTitle_; }

    // The edits behind Return, Backspace and Delete.
    void insertParagraphBreak();
    void deleteBackward();
    void deleteForward();
    // Tab and Shift+Tab: a list item one level deeper or shallower; false where they do not apply (the
    // caret is in no list item).
    bool indent();
    bool outdent();

    // Turns the mark of a run key ("b", "i", "u", "s") on or off: over the selection as one step (on
    // everywhere when any of it lacks the mark, else off), or for the text typed next at a caret.
    void toggle(const QString& key);
    // Makes the caret's paragraph one of a kind (a kind's raw value; "body" clears the kind), unticked.
    void setBlockKind(const QString& kind);
    // Whether a click at this viewport point lands on a check box, and which paragraph's.
    std::optional<int> checkBoxAt(const QPoint& viewportPoint) const;
    FindBar* findBar() const { return findBar_; }
    // The find bar's buttons, handed down by the page that shows the editor.
    FindBar::ButtonMaker findButtons;

    NoteLayoutManager& decorations() { return decorations_; }
    // Continuous spell checking; off until it is given a dictionary.
    SpellChecker& spelling() { return spelling_; }
    // The point of the document under a point of the viewport, and back.
    QPointF toDocument(const QPoint& viewportPoint) const;

public Q_SLOTS:
    // The Format menu's commands.
    void toggleBold() { toggle(QStringLiteral("b")); }
    void toggleItalic() { toggle(QStringLiteral("i")); }
    void underline() { toggle(QStringLiteral("u")); }
    void toggleStrike() { toggle(QStringLiteral("s")); }
    // Shows the find bar over the text, with the selection as what to look for.
    void openFind();

Q_SIGNALS:
    // A user edit happened; delivered from the event queue, never during a load.
    void edited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void adopt(QTextDocument* document);
    void contentsChanged(int position, int removed, int added);
    void settle();
    void normalise(int from, int to);
    bool settled(int from, int to) const;
    QTextBlock keepObjectWhole(const QTextBlock& block);
    void removeParagraphs(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last,
                          bool keepBefore);
    bool deleteBackwardAcross();
    bool deleteForwardAcross();
    void insertTyped(const QString& text);
    void cutSelection();
    void deleteSelection();
    void clearTypingAtom();
    // The marks typed text takes at the caret: those of the character before it, none at a paragraph's
    // start, never an atom's.
    void followCaret();
    // Return's own cases at the caret: an empty list item or quote steps out, "---" becomes a rule. Inside
    // an edit; whether it took the key.
    bool returnInPlace(QTextCursor& cursor);
    // The paragraph keys of the line a break just made, from those of the paragraph it came from.
    QTextBlockFormat afterBreak(const QTextBlockFormat& from, bool split, bool fromTitle) const;
    // Backspace at the start of a list item, quote, code line or heading: a level out, or body.
    bool stepOutAtStart();
    // After a space typed at a body paragraph's start: the paragraph kind its text names, as one step.
    void typedShortcut();
    bool inTitle(const QTextBlock& block) const;
    // Whether the paragraph carries the title's keys exactly where it should.
    bool titleKept(const QTextBlock& block) const;
    // The title's keys on the first paragraph, the title's look nowhere else, and a title of plain text that
    // fits; what does not fit goes to a body line below it.
    void keepTitle(int from, int to);
    // The deepest a list line may be where it stands: one level under the list line before it in the same
    // stored list, the top for the first line of a list; the stored note keeps no deeper step.
    int deepestAt(const QTextBlock& block) const;
    // List lines deeper than that move up, from `from` on, as far as the change reaches.
    void keepDepths(int from, int to);
    bool depthKept(const QTextBlock& block) const;
    // The title and code lines between `from` and `to` (and one more on each side) become plain text, as
    // the note keeps them: no marks, an atom as its label, a line break inside a code line as the start of
    // the next one, inside the title as a space.
    void keepPlain(int from, int to);
    bool plainKept(const QTextBlock& block) const;
    bool handleMark(QKeyEvent* event);
    // The context menu's spelling part, for the misspelled word at `position`: suggestions, then "Add to
    // Dictionary" and "Ignore Spelling". Nothing for a word spelled right.
    void addSpellingItems(QMenu& menu, int position);
    bool toggleCheckBox(const QPoint& viewportPoint);
    bool openLink(const QPoint& viewportPoint);
    void updateColumn();
    void restartCaret();
    QRect caretRect() const;
    qreal horizontalOffset() const;

    ThemeID theme_ = ThemeID::paper;
    NoteLayoutManager decorations_;
    SpellChecker spelling_;
    std::optional<JSONObject> docAttrs_;
    bool loading_ = false;
    bool hasTitle_ = false;
    FindBar* findBar_ = nullptr;
    // A press the view took for itself (a check box, a link): its release is not Qt's either.
    bool swallowRelease_ = false;
    bool composing_ = false;
    // Inside an input method event that only changes the composition, which Qt reports as a change.
    bool composingOnly_ = false;
    int editDepth_ = 0;
    // While edits run: the ends of the characters they touched, followed through later changes.
    QTextCursor touchedLow_;
    QTextCursor touchedHigh_;
    // Characters changed by edits that did not come through edit() (a drag, a context-menu cut), waiting
    // to be settled.
    int unsettledFrom_ = -1;
    int unsettledTo_ = -1;
    bool settleQueued_ = false;
    int lastBlockCount_ = 0;
    // Qt draws its caret inverting what lies under it; the view draws its own, in the accent.
    QTimer caretBlink_;
    bool caretOn_ = true;
};
