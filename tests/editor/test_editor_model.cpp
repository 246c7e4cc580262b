// The note editor under seeded random keys, as people break it: typing (Latin, Arabic, accents, emoji,
// the typed shortcuts), Return, Backspace, Delete, word deletes, Tab, marks, undo and redo, moves and
// selections, cut and paste, paragraph kinds, check-box clicks, an input method, and the find bar open and
// closed, all on the real view in its editor host. After every key the characters of the note are checked
// against what that key may do: nothing typed goes unless the key could remove it. After every save and
// reopen the note is exactly what the view showed.
//
// CI runs the seeds 1 to 240 in four shards. More seeds: VELNA_EDITOR_SEEDS=<count>, from
// VELNA_EDITOR_SEED_FROM=<first> (one seed: both, the count 1). A failure names its seed and its keys.
#include "AppFixture.h"
#include "DocGen.h"
#include "EditorHost.h"
#include "EditorModelOracle.h"
#include "EditorTesting.h"
#include "FindBar.h"
#include "QtPrint.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <array>
#include <random>

using namespace EditorTesting;
using namespace EditorModelOracle;

namespace {

// seeds() deals the seeds out by index modulo this, and the instantiation at the end makes one
// parameter for each shard, so both must take the number from here. CI's 240 seeds make 60 a
// shard.
constexpr int shards = 4;
constexpr int ciSeeds = 240;
constexpr int rounds = 2; // save-and-reopen rounds per seed
// Counts calls of randomStep, not checked steps: a typed piece makes one step for each of its
// characters, and a check-box click in a note without check boxes makes none.
constexpr int stepsPerRound = 30;

// One object runs a whole shard, seed after seed. runSeed stores a generated note and opens it;
// randomStep picks a key or click and works out a Bound for it from the text as it stands; step
// carries it out and holds the result against that Bound; saveAndReopen ends the round. A false
// from randomStep or saveAndReopen ends the seed. They share the open host, the random generator
// and the log.
class EditorModel : public AppFixture, public testing::WithParamInterface<int> {
protected:
    // The host was built on the app's library and editor, so it goes before the base class ends
    // its part.
    void TearDown() override {
        delete host;
        host = nullptr;
        AppFixture::TearDown();
    }

    // Chooses a whole number from 0 up to, not including, n.
    int pick(int n) { return int(rng() % unsigned(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <typename T, size_t N> const T& oneOf(const std::array<T, N>& items) {
        return items[pick(int(N))];
    }

    NoteTextView& view() const { return *host->text(); }
    QTextDocument& doc() const { return *view().document(); }
    // Qt counts the closing paragraph separator that even an empty document has, so it is taken
    // off: an empty document has length 0, and caret positions run from 0 to length() inclusive.
    int length() const { return doc().characterCount() - 1; }

    void open() {
        delete host;
        host = new EditorHost(app->library(), app->editor(), id, false);
        host->setSaveDelay(24 * 3600 * 1000); // saved only when the sequence says so
        // The size is fixed because wrapping depends on it: Up, Down and clicks must land alike
        // when a seed is run again.
        host->resize(640, 420);
        host->show();
        QApplication::processEvents(); // its first display
    }

    // ---- What a step may do

    QTextCursor caret() const { return view().textCursor(); }
    // Cuts by document positions, so textOf must give exactly one character for each position.
    // span() and the caret checks in step() rest on the same rule.
    QString selected() const {
        const QTextCursor c = caret();
        return textOf(doc()).mid(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    }
    bool inTitle(const QTextBlock& block) const { return view().hasTitle() && !block.previous().isValid(); }
    Kind kindAt(const QTextBlock& block) const { return EditorText::kind(block.blockFormat()); }

    // Characters `from` to `to` of the document, clamped.
    QString span(int from, int to) const {
        // Callers pass ends outside the document: backspace asks for two places before the caret,
        // which at position 1 is -1 and becomes 0 here. The ends may come in either order.
        from = qBound(0, from, length());
        to = qBound(0, to, length());
        return textOf(doc()).mid(qMin(from, to), qAbs(to - from));
    }

    // The nearest place at or before `position` where a click can put the caret: never inside a character.
    int place(int position) const {
        const QTextBlock block = doc().findBlock(position);
        const QTextLayout* layout = block.layout();
        // An emoji takes two UTF-16 units, so a position between them is no place for a caret and
        // the loop steps back one. Offset 0 ends the loop; without a layout the position is
        // returned as it came.
        int at = position - block.position();
        while (at > 0 && layout && !layout->isValidCursorPosition(at))
            --at;
        return block.position() + at;
    }

    // The labels of the document's atoms: an atom in a line made code becomes its label.
    QString atomLabels() const {
        QString out;
        // Neighbouring atoms with equal formats can share one fragment, so the label is repeated
        // for the fragment's length. Taken once, the second atom's label would be missing from the
        // allowance in step().
        for (QTextBlock block = doc().begin(); block.isValid(); block = block.next())
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().objectType() == EditorObject::atom)
                    out += EditorText::atomLabel(it.fragment().charFormat()).repeated(it.fragment().length());
        return out;
    }

    // Says what one typed character may do, read before the key is sent. The arguments of
    // changing() are what may go, what must come and what may come, so plain typing must add
    // exactly its text and take nothing.
    Bound typing(const QString& text) const {
        const QTextCursor c = caret();
        if (c.hasSelection()) return changing(selected(), text, text);
        const QTextBlock block = c.block();
        // QTextBlock::length counts the paragraph separator, hence the 1 taken off. Text that
        // would pass the limit must be refused whole: an emoji counts two here, so with one unit
        // left it may not go in.
        if (inTitle(block) && block.length() - 1 + text.size() > NoteTextView::titleLimit) return keeps();
        if (text == " " && !inTitle(block) && kindAt(block) == Kind::body) {
            // With a single hyphen before the caret, a space makes "- ". If that is a shortcut,
            // the hyphen and the space may vanish, or the space may stay as typed; nothing is
            // required, so both outcomes pass.
            const QString typed = block.text().left(c.position() - block.position()) + text;
            if (shortcutTexts.contains(typed)) return changing(typed, {}, text);
        }
        return changing({}, text, text);
    }

    Bound backspace(bool word) const {
        const QTextCursor c = caret();
        // Whatever a deletion backwards takes, the caret has to end up right before the text that
        // followed the caret or the selection.
        const auto rest = [](const Bound& b) { return withCaret(b, Bound::Caret::beforeTheRest); };
        if (c.hasSelection()) return rest(losing(selected()));
        QTextCursor reach = c;
        reach.movePosition(word ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter,
                           QTextCursor::KeepAnchor);
        // At a paragraph's start the two places before the caret are the break and the last
        // character of the paragraph above, so the span below would let that character go. Here no
        // character may.
        if (!word && c.atBlockStart()) return rest(keeps());
        // At least two places may go, even when Qt's step is one: with the caret at 5 and the
        // reach at 4, the span is 3 to 5. This is a ceiling, so a key that removes less passes
        // too.
        return rest(losing(span(qMin(reach.position(), c.position() - 2), c.position())));
    }

    Bound forwardDelete(bool word) const {
        const QTextCursor c = caret();
        const auto start = [](const Bound& b) { return withCaret(b, Bound::Caret::afterTheStart); };
        if (c.hasSelection()) return start(losing(selected()));
        QTextCursor reach = c;
        reach.movePosition(word ? QTextCursor::NextWord : QTextCursor::NextCharacter,
                           QTextCursor::KeepAnchor);
        if (!word && c.atBlockEnd()) return start(keeps());
        return start(losing(span(c.position(), qMax(reach.position(), c.position() + 2))));
    }

    // Return adds a paragraph break that the bound does not name, so the character counts must
    // leave such breaks out. Shift+Return in the title falls through to the bound for plain
    // Return.
    Bound newline(bool shift) const {
        const QTextCursor c = caret();
        const QTextBlock block = c.block();
        // A line break that ends up in the title is a space there.
        if (shift && !inTitle(block)) return changing(selected(), {}, QStringLiteral(" "));
        // "---" left alone in a paragraph (around the selection it replaces) becomes a rule.
        const QTextBlock first = doc().findBlock(c.selectionStart());
        // With x selected in "--x-", the text around it is "--" and "-", together "---", so the x
        // and the three hyphens may go. Without a selection the two parts are the whole paragraph
        // split at the caret.
        const QString left = first.text().left(c.selectionStart() - first.position()) +
                             block.text().mid(c.selectionEnd() - block.position());
        return losing(selected() + (left == "---" ? left : QString()));
    }

    // ---- Keys

    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(&view(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(&view(), &release);
    }

    void typeGrapheme(const QString& text) {
        // Qt's codes for letters are their ASCII capitals, so "a" gives 0x41, Qt::Key_A. Text
        // outside ASCII or longer than one unit gets 0 and is carried by the event's text alone.
        const int code = text.size() == 1 && text.at(0).unicode() < 0x80 ? text.at(0).toUpper().unicode() : 0;
        key(code == ' ' ? Qt::Key_Space : code, Qt::NoModifier, text);
    }

    static QStringList graphemes(const QString& text) {
        QStringList out;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // toNextBoundary gives -1 past the end, which stops the loop. An "e" with its combining
        // accent comes out as one piece of two units, so one key event types both.
        for (qsizetype from = 0, to = finder.toNextBoundary(); to > 0;
             from = to, to = finder.toNextBoundary())
            out << text.mid(from, to - from);
        return out;
    }

    // ---- The model

    // Runs one step, checks it, and notes it in the log; false once the seed has failed.
    bool step(const QString& name, const Bound& bound, const std::function<void()>& action) {
        log << name;
        const QString textBefore = textOf(doc());
        // As numbers: a cursor would follow the edit.
        const int startBefore = caret().selectionStart(), endBefore = caret().selectionEnd();
        const Counts before = counts(textBefore);
        const Counts labelsBefore = counts(atomLabels());
        // The caller worked out the bound as an argument of step(), from the text before this
        // line. Taken after the action it would describe the wrong text and selection.
        action();
        QApplication::processEvents(); // edit reports, settling, the find bar
        if (trace) qInfo().noquote() << name << "->" << shown(textOf(doc()));
        // Undo and redo can bring back or take away any amount of text, so for them just the
        // note's structure is checked.
        if (bound.free) return invariantsHold();
        const QString textAfter = textOf(doc());
        const int at = caret().position();
        const Counts labelsAfter = counts(atomLabels());
        // Line breaks the step did not delete but turned into something else: in the title a space, in code
        // the start of the next line.
        const int breaksTurned =
            int(textBefore.count(QChar::LineSeparator) - textAfter.count(QChar::LineSeparator) -
                bound.mayLose.count(QChar::LineSeparator));
        // An atom that became its label, or a line break turned, moves the text after it: the caret rules
        // skip that step.
        const bool shapeKept = labelsAfter == labelsBefore && breaksTurned <= 0;
        // breaksTurned is positive when more line breaks went than mayLose names: two gone with
        // one allowed turns the caret rules off. Otherwise the text after the caret must be what
        // followed the old selection. Backspace at 2 in "abcd" leaves "acd" with the caret at 1
        // and "cd" after it.
        if (shapeKept && bound.caret == Bound::Caret::beforeTheRest &&
            squeezed(textBefore.mid(endBefore)) != squeezed(textAfter.mid(at)))
            return fail(
                QStringLiteral("the caret at %1 is not before the text that followed the deletion").arg(at));
        if (shapeKept && bound.caret == Bound::Caret::afterTheStart &&
            squeezed(textBefore.left(startBefore)) != squeezed(textAfter.left(at)))
            return fail(QStringLiteral("the caret at %1 is not after the text that came before the deletion")
                            .arg(at));
        const Counts after = counts(textAfter);
        const Counts lose = counts(bound.mayLose), must = counts(bound.mustAdd);
        Counts may = counts(bound.mayAdd);
        // An atom turned into its label puts the label's characters into the text. If one atom
        // labelled "ab" is gone, one more a and one more b are allowed; a label count that grew
        // adds nothing, since qMax stops at 0.
        for (auto it = labelsBefore.cbegin(); it != labelsBefore.cend(); ++it)
            may[it.key()] += qMax(0, it.value() - labelsAfter.value(it.key()));
        // Any line break gone may have become a space in the title.
        may[u' '] +=
            qMax(0, int(textBefore.count(QChar::LineSeparator) - textAfter.count(QChar::LineSeparator)));
        // Joins the characters of four tables, so that one turning up from nowhere is checked too:
        // it was there 0 times and none was allowed, so its range is 0 to 0.
        QSet<char16_t> seen;
        // A const name for may, because the list in the loop needs its four pointers to be of one
        // type.
        const Counts& mayAdd = may;
        for (const Counts* which : {&before, &after, &must, &mayAdd})
            for (auto it = which->cbegin(); it != which->cend(); ++it)
                seen.insert(it.key());
        for (const char16_t c : seen) {
            // Typing an a into "banana" gives 3 - 0 + 1 = 4 at least and 3 + 1 = 4 at most, so
            // exactly four. Backspace at its end lets "na" go: two or three of a, one or two of n.
            // Counts do not see order; the caret rules above compare it around a deletion.
            const int least = before.value(c) - lose.value(c) + must.value(c);
            const int most = before.value(c) + mayAdd.value(c);
            if (after.value(c) < least || after.value(c) > most)
                return fail(QStringLiteral("'%1' is there %2 times after the last step, %3 to %4 expected")
                                .arg(shown(QString(QChar(c))))
                                .arg(after.value(c))
                                .arg(least)
                                .arg(most));
        }
        return invariantsHold();
    }

    bool invariantsHold() {
        for (QTextBlock block = doc().begin(); block.isValid(); block = block.next()) {
            const bool object = kindAt(block).isObject();
            if (object && block.text() != QString(Codec::object))
                return fail(QStringLiteral("paragraph %1 is a rule or carried block holding \"%2\"")
                                .arg(block.blockNumber())
                                .arg(shown(block.text())));
        }
        if (view().hasTitle() && view().blockAttrs(0) != title)
            return fail(QStringLiteral("the first paragraph lost the title's keys"));
        // Starts at the second paragraph, since the first is meant to carry these keys. A split or
        // a join can copy a paragraph's format to its neighbour, and that is what this looks for.
        for (QTextBlock block = doc().begin().next(); block.isValid(); block = block.next())
            if (EditorText::extra(block.blockFormat()) == Codec::titlePA.toString())
                return fail(QStringLiteral("paragraph %1 carries the title's keys").arg(block.blockNumber()));
        return true;
    }

    // Gives false so that a check can end with return fail(...). ADD_FAILURE is not fatal: the
    // test goes on, and the count in failures tells its loop when to stop.
    bool fail(const QString& what) {
        ++failures;
        ADD_FAILURE() << "seed " << seed << " (again: VELNA_EDITOR_SEED_FROM=" << seed
                      << " VELNA_EDITOR_SEEDS=1): " << what.toStdString()
                      << "\nstarting note: " << start.toStdString()
                      << "\nsteps: " << log.join(QStringLiteral(" | ")).toStdString()
                      << "\ntext now: " << shown(textOf(doc())).toStdString();
        return false;
    }

    // Saves, opens the note afresh and compares it with what the view showed; saving the reopened note
    // again would store the same body.
    bool saveAndReopen() {
        log << QStringLiteral("save and reopen");
        const NativeDoc before = view().native();
        if (!host->flush()) return fail(QStringLiteral("the save was refused"));
        open();
        const NativeDoc after = view().native();
        // What the view's content comes to as a title and a body. The same title goes into both
        // calls of visible() below, so the two lists are made by one measure.
        const Codec::NoteParts saved = Codec::nativeToNote(withTitleLine(before));
        const QList<DeltaOp> showed = visible(before.ops, saved.title);
        const QList<DeltaOp> reopened = visible(after.ops, saved.title);
        if (reopened != showed) {
            // Finds the first op that differs. If one list is the start of the other, i ends as
            // the shorter one's size, so describe() must accept an index past the end.
            qsizetype i = 0;
            while (i < showed.size() && i < reopened.size() && showed[i] == reopened[i])
                ++i;
            QStringList all;
            for (const auto* ops : {&showed, &reopened}) {
                all << QStringLiteral("---");
                for (qsizetype j = 0; j < ops->size(); ++j)
                    all << describe(*ops, j);
            }
            return fail(
                QStringLiteral("the reopened note differs from what the view showed at op %1: shown %2, "
                               "reopened %3\n%4")
                    .arg(i)
                    .arg(describe(showed, i), describe(reopened, i), all.join(u'\n')));
        }
        // Checks the stored form as well: the view could look the same while its next save still
        // wrote a different body.
        const Codec::NoteParts again = Codec::nativeToNote(withTitleLine(after));
        if (again.body.text() != saved.body.text())
            return fail("saved again, the reopened note would store another body:\n" + saved.body.text() +
                        "\n" + again.body.text());
        return true;
    }

    static NativeDoc withTitleLine(NativeDoc native) {
        native.ops = EditorHost::withTitleLine(native.ops);
        return native;
    }

    bool randomStep() {
        static constexpr std::array<const char*, 24> pieces{
            "a",       "word",       "Hello ", " ",   "x y",   "مرحبا", "سلام ", "٣ كتب",
            "e\u0301", "\U0001F600", "- ",     "* ",  "1. ",   "[] ",   "[x] ",  "# ",
            "### ",    "> ",         "``` ",   "---", "a - b", "1",     "[",     "#"};
        // One roll chooses the step by rising limits: 0 to 27 types (28 in 100), 28 to 33 is
        // Return (6 in 100), and so on to 96 to 99 for a save. A new branch or an extra pick()
        // changes the later draws, so an old seed number then stands for another sequence.
        const int roll = pick(100);
        NoteTextView& text = view();
        if (roll < 28) {
            const QString piece = QString::fromUtf8(oneOf(pieces));
            // Now and then at a paragraph's start, where the shortcuts are.
            if (chance(30)) {
                // This move is made outside step(), so nothing is checked for it; it is logged
                // because the shortcuts depend on it. It also drops a selection.
                QTextCursor c = caret();
                c.movePosition(QTextCursor::StartOfBlock);
                text.setTextCursor(c);
                log << QStringLiteral("Home");
            }
            // typing(g) is worked out anew for each character, from the text the one before left
            // behind. That is how the space in "- " is seen to follow a hyphen.
            for (const QString& g : graphemes(piece))
                if (!step("type \"" + shown(g) + "\"", typing(g), [&] { typeGrapheme(g); })) return false;
            return true;
        }
        if (roll < 34) return step("Return", newline(false), [&] { key(Qt::Key_Return); });
        if (roll < 36)
            return step("Shift+Return", newline(true), [&] { key(Qt::Key_Return, Qt::ShiftModifier); });
        if (roll < 43) return step("Backspace", backspace(false), [&] { key(Qt::Key_Backspace); });
        if (roll < 47) return step("Delete", forwardDelete(false), [&] { key(Qt::Key_Delete); });
        if (roll < 48)
            return step("Ctrl+Backspace", backspace(true),
                        [&] { key(Qt::Key_Backspace, Qt::ControlModifier); });
        if (roll < 49)
            return step("Ctrl+Delete", forwardDelete(true),
                        [&] { key(Qt::Key_Delete, Qt::ControlModifier); });
        if (roll < 52)
            return step("Tab", changing(selected(), {}, "\t"),
                        [&] { key(Qt::Key_Tab, Qt::NoModifier, "\t"); });
        if (roll < 54) return step("Shift+Tab", keeps(), [&] { key(Qt::Key_Backtab, Qt::ShiftModifier); });
        if (roll < 58) {
            static constexpr std::array<std::pair<const char*, int>, 4> marks{{{"Ctrl+B", Qt::Key_B},
                                                                               {"Ctrl+I", Qt::Key_I},
                                                                               {"Ctrl+U", Qt::Key_U},
                                                                               {"Ctrl+Shift+X", Qt::Key_X}}};
            const auto& [name, code] = oneOf(marks);
            const Qt::KeyboardModifiers modifiers =
                code == Qt::Key_X ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
            return step(name, keeps(), [&] { key(code, modifiers); });
        }
        if (roll < 63) return step("Ctrl+Z", unchecked(), [&] { key(Qt::Key_Z, Qt::ControlModifier); });
        if (roll < 66)
            return step("Ctrl+Shift+Z", unchecked(),
                        [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); });
        if (roll < 76) {
            // Moves and selections: keys, a click, a drag, Select All.
            static constexpr std::array<std::pair<const char*, int>, 8> moves{{{"Left", Qt::Key_Left},
                                                                               {"Right", Qt::Key_Right},
                                                                               {"Up", Qt::Key_Up},
                                                                               {"Down", Qt::Key_Down},
                                                                               {"Home", Qt::Key_Home},
                                                                               {"End", Qt::Key_End},
                                                                               {"Ctrl+Home", Qt::Key_Home},
                                                                               {"Ctrl+End", Qt::Key_End}}};
            const int how = pick(10);
            if (how < 5) {
                const auto& [name, code] = oneOf(moves);
                const bool shift = chance(30);
                Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
                // The name is more than a label: Home and Ctrl+Home share one key code and differ
                // by this prefix.
                if (QByteArray(name).startsWith("Ctrl")) modifiers |= Qt::ControlModifier;
                return step(QString(shift ? "Shift+" : "") + name, keeps(), [&] { key(code, modifiers); });
            }
            if (how < 9) {
                // The + 1 lets the end of the note be chosen and keeps pick() from dividing by 0
                // in an empty note.
                const int to = place(pick(length() + 1));
                const int from = how < 7 ? to : place(pick(length() + 1));
                return step(QStringLiteral("select %1 to %2").arg(from).arg(to), keeps(),
                            [&] { placeCaret(text, to, from == to ? -1 : from); });
            }
            return step("Ctrl+A", keeps(), [&] { key(Qt::Key_A, Qt::ControlModifier); });
        }
        if (roll < 78)
            return step("Ctrl+X", withCaret(losing(selected()), Bound::Caret::beforeTheRest),
                        [&] { key(Qt::Key_X, Qt::ControlModifier); });
        if (roll < 79) return step("Ctrl+C", keeps(), [&] { key(Qt::Key_C, Qt::ControlModifier); });
        if (roll < 82) {
            // Otherwise the clipboard stays as it is, so a paste can bring back what an earlier
            // cut or copy put there.
            if (chance(40)) {
                static constexpr std::array<const char*, 5> clips{"pasted", "two\nlines", "سطر\nline\n",
                                                                  "- not a list", "tab\there"};
                QApplication::clipboard()->setText(QString::fromUtf8(oneOf(clips)));
            }
            const QString clip = QApplication::clipboard()->text().remove(u'\r').remove(QChar(Codec::object));
            return step("Ctrl+V \"" + shown(clip) + "\"", changing(selected(), clip, clip),
                        [&] { key(Qt::Key_V, Qt::ControlModifier); });
        }
        if (roll < 84) {
            static constexpr std::array<const char*, 8> kinds{"body",   "heading", "subheading", "bullet",
                                                              "number", "check",   "quote",      "mono"};
            const QString kind = QString::fromUtf8(oneOf(kinds));
            return step("kind " + kind, keeps(), [&] { text.setBlockKind(kind); });
        }
        if (roll < 88) return clickCheckBox();
        if (roll < 93) return findBarStep();
        if (roll < 96) {
            // An input method composes a word, then commits it.
            static constexpr std::array<const char*, 3> words{"كتاب", "قلم", "ü"};
            const QString word = QString::fromUtf8(oneOf(words));
            return step("compose \"" + word + "\"", changing(selected(), word, word), [&] {
                // The composed letter is preedit text, which the document does not hold. Both
                // events are in one action, so the checks see the text after the commit.
                QInputMethodEvent composing(word.left(1), {});
                QApplication::sendEvent(&text, &composing);
                QInputMethodEvent committed;
                committed.setCommitString(word);
                QApplication::sendEvent(&text, &committed);
            });
        }
        return step("save", keeps(), [&] {
            if (!host->flush()) fail(QStringLiteral("the save was refused"));
        });
    }

    bool clickCheckBox() {
        QList<QTextBlock> checks;
        for (QTextBlock block = doc().begin(); block.isValid(); block = block.next())
            if (kindAt(block) == Kind::check) checks << block;
        // A note without check boxes counts as a step done; going on would make pick() divide by
        // 0.
        if (checks.isEmpty()) return true;
        const QTextBlock block = checks[pick(int(checks.size()))];
        NoteTextView& text = view();
        const std::optional<QRectF> area = text.decorations().checkHitArea(doc(), block);
        if (!area) return true;
        // Scrolled into view first, as a person would.
        QScrollBar* bar = text.verticalScrollBar();
        // Aims at 100 pixels below the top: a box at 900 in the document scrolls to 800. If the
        // bar ends at 600 the click falls at 300 instead, which is why the bar's real value is
        // read back below.
        bar->setValue(qBound(bar->minimum(), int(area->center().y()) - 100, bar->maximum()));
        const QPoint at = (area->center() - QPointF(0, bar->value())).toPoint();
        return step(QStringLiteral("click the box of paragraph %1").arg(block.blockNumber()), keeps(),
                    [&] { QTest::mouseClick(text.viewport(), Qt::LeftButton, Qt::NoModifier, at); });
    }

    bool findBarStep() {
        NoteTextView& text = view();
        FindBar* bar = text.findBar();
        if (!bar || !bar->isVisible())
            return step("Ctrl+F", keeps(), [&] { key(Qt::Key_F, Qt::ControlModifier); });
        static constexpr std::array<const char*, 5> wanted{"a", "word", "س", "e", "-"};
        switch (pick(4)) {
        case 0: {
            const QString what = QString::fromUtf8(oneOf(wanted));
            return step("find \"" + what + "\"", keeps(), [&] { bar->field()->setText(what); });
        }
        case 1:
            return step("Return in the find bar", keeps(),
                        [&] { QTest::keyClick(bar->field(), Qt::Key_Return); });
        case 2:
            return step("Shift+Return in the find bar", keeps(),
                        [&] { QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier); });
        default:
            return step("Esc in the find bar", keeps(),
                        [&] { QTest::keyClick(bar->field(), Qt::Key_Escape); });
        }
    }

    void runSeed(unsigned s) {
        seed = s;
        rng.seed(s);
        log.clear();
        DocGen gen(s, true, false);
        // In the form the store gives back, so that what the first save changes is the editor's doing.
        const JSON body = Codec::fromDelta(Codec::toDelta(gen.doc()));
        start = body.text();
        const QString noteTitle = gen.title();
        id = library->newNote(std::nullopt, noteTitle)->id;
        ASSERT_NE(library->save(id, noteTitle, body), SaveOutcome::failed);
        app->router().go(Route::note(id));
        // The clipboard outlives a seed. Without a fixed start, a paste could bring in text from
        // the seed before, and a failing seed run alone would take another course.
        QApplication::clipboard()->setText(QStringLiteral("clip"));
        open();
        view().setFocus();
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < stepsPerRound; ++i)
                if (!randomStep()) return;
            if (!saveAndReopen()) return;
        }
    }

    // The seeds this run takes: CI's, or those the environment names.
    static QList<unsigned> seeds(int shard) {
        const int count = qEnvironmentVariableIsSet("VELNA_EDITOR_SEEDS")
                              ? qEnvironmentVariableIntValue("VELNA_EDITOR_SEEDS")
                              : ciSeeds;
        const int first = qEnvironmentVariableIsSet("VELNA_EDITOR_SEED_FROM")
                              ? qEnvironmentVariableIntValue("VELNA_EDITOR_SEED_FROM")
                              : 1;
        QList<unsigned> out;
        // Dealt by place in the run, not by seed number: in CI shard 1 gets 2, 6 and so on to 238.
        // One seed alone falls to shard 0, and the other shards run nothing.
        for (int i = 0; i < count; ++i)
            if (i % shards == shard) out << unsigned(first + i);
        return out;
    }

    // VELNA_EDITOR_TRACE=1 prints the text after every step.
    const bool trace = qEnvironmentVariableIntValue("VELNA_EDITOR_TRACE") == 1;
    EditorHost* host = nullptr;
    QString id;
    // The C++ standard fixes the output of mt19937 and pick() takes a plain remainder, so a seed
    // draws the same numbers on different platforms; the standard distributions do not promise
    // that.
    std::mt19937 rng;
    unsigned seed = 0;
    int failures = 0;
    QString start;
    QStringList log;
};

} // namespace

TEST_P(EditorModel, RandomKeysLoseNothingAndReopenAsShown) {
    // Past a failing seed to the next, a few times: a soak run names several at once.
    for (const unsigned s : seeds(GetParam())) {
        runSeed(s);
        // A failed ASSERT in runSeed leaves just that function, so it has to be asked for here;
        // what fail() reports is counted instead.
        if (failures >= 5 || HasFatalFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, EditorModel, testing::Range(0, shards));
