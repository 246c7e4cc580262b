/*
 * Finds misspelled words paragraph by paragraph, in short timed slices, and draws a wave under
 * them. What was found hangs on the paragraph itself as user data, with a key of what was checked,
 * so an unchanged paragraph is skipped at little cost. An edit first moves the old marks along
 * with the text, then queues its paragraphs or leaves them to a pass over the document; the timer
 * leads to `work`, which checks the queue before going on with the pass. Drawing uses the marks at
 * hand and queues visible paragraphs whose key no longer fits.
 */
#include "SpellChecker.h"

#include "Decorations.h"
#include "EditorText.h"
#include "NoteLayoutManager.h"
#include "Styler.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// What a paragraph was last checked as, and what was found.
struct SpellBlock : QTextBlockUserData {
    // Of the text and formats that were checked; 0 once the paragraph changed.
    size_t key = 0;
    // The text the marks are ranges of.
    QString text;
    // Positions count from the start of the paragraph, so edits in other paragraphs leave them
    // right.
    QList<SpellWords::Word> marks;
};

// The marks of a paragraph whose text changed: those in the unchanged text before and after the change
// stay, moved along; those the change touched go. Reported changes may span more than what changed (a
// change of paragraph keys, several edits in one step), so the texts themselves are compared.
void follow(SpellBlock& data, const QString& text) {
    // Cleared even when the text is the same, since a new link or paragraph kind changes what is
    // checked. `keyOf` never gives 0, so the paragraph stays stale until its next check.
    data.key = 0;
    if (text == data.text) return;
    const qsizetype shorter = qMin(text.size(), data.text.size());
    qsizetype before = 0;
    while (before < shorter && text[before] == data.text[before])
        ++before;
    // The common end may not overlap the common start. From "aa" to "aaa" the start takes 2, which
    // leaves 0 for the end; without the limit the same letters would count twice.
    qsizetype after = 0;
    while (after < shorter - before &&
           text[text.size() - 1 - after] == data.text[data.text.size() - 1 - after])
        ++after;
    // From "teh cat" to "teh big cat", `before` is 4 and `after` is 3, so `oldEnd` is 4 and
    // `shift` is 4: a mark on "teh" stays at 0 and one on "cat" moves from 4 to 8.
    const int oldEnd = int(data.text.size() - after);
    const int shift = int(text.size() - data.text.size());
    QList<SpellWords::Word> kept;
    for (SpellWords::Word mark : std::as_const(data.marks)) {
        if (mark.start >= oldEnd)
            mark.start += shift;
        else if (mark.start + mark.length > before)
            continue;
        kept.append(mark);
    }
    data.marks = kept;
    data.text = text;
}

// The cast is unchecked: a paragraph's user data must be a `SpellBlock` or null.
SpellBlock* dataOf(const QTextBlock& block) {
    return static_cast<SpellBlock*>(block.userData());
}

// Everything a check reads: the text, the paragraph's keys and the runs' keys (links, atoms, inline code).
size_t keyOf(const QTextBlock& block) {
    // The format indexes belong to one document, so keys compare only within it. Run lengths go in
    // too, so that a link growing over a word changes the key though the text does not.
    size_t key = qHashMulti(0, block.text(), block.blockFormatIndex());
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        key = qHashMulti(key, it.fragment().length(), it.fragment().charFormatIndex());
    return key ? key : 1;
}

bool current(const QTextBlock& block) {
    const SpellBlock* data = dataOf(block);
    return data && data->key == keyOf(block);
}

// Runs whose words are no prose: links, atoms and inline code.
QList<std::pair<int, int>> unchecked(const QTextBlock& block) {
    // Matched as plain text within the run's marks, without parsing, so it depends on this exact
    // form with no space after the colon.
    static const QString code = QStringLiteral("\"type\":\"code\"");
    QList<std::pair<int, int>> out;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.stringProperty(Prop::link).isEmpty() && format.objectType() != EditorObject::atom &&
            !format.stringProperty(Prop::marks).contains(code))
            continue;
        const int start = fragment.position() - block.position();
        out.append({start, start + fragment.length()});
    }
    return out;
}

} // namespace

SpellChecker::SpellChecker(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SpellChecker::slice);
}

void SpellChecker::setDictionary(std::shared_ptr<SpellDictionary> dictionary) {
    dictionary_ = std::move(dictionary);
    // These answers came from the dictionary being replaced.
    known_[0].clear();
    known_[1].clear();
    // Setting null deletes the old results. Otherwise the keys would still match and the new pass
    // would skip these paragraphs.
    if (document_)
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next())
            block.setUserData(nullptr);
    setDocument(document_);
    Q_EMIT marksChanged();
}

void SpellChecker::setDocument(QTextDocument* document) {
    if (watching_) disconnect(watching_);
    document_ = document;
    // The queued cursors belong to the document being left, or are covered by the full pass that
    // starts below.
    pending_.clear();
    sweepAgain_ = false;
    waited_ = false;
    // The number of the next paragraph to check; -1 means no pass is under way.
    sweepNext_ = document && dictionary_ ? 0 : -1;
    if (document) {
        watching_ = connect(document, &QTextDocument::contentsChange, this, &SpellChecker::contentsChanged);
        if (sweepNext_ >= 0) schedule(0);
    }
}

QList<SpellWords::Word> SpellChecker::marks(const QTextBlock& block) const {
    const SpellBlock* data = dataOf(block);
    return data ? data->marks : QList<SpellWords::Word>();
}

std::optional<SpellChecker::Misspelling> SpellChecker::misspellingAt(int position) const {
    if (!document_ || !dictionary_) return std::nullopt;
    const QTextBlock block = document_->findBlock(position);
    const int at = position - block.position();
    for (const SpellWords::Word& mark : marks(block)) {
        // Both ends count, so a caret right after the last letter still finds the word: a mark at
        // 4 of length 3 answers for 4 to 7.
        if (mark.start > at || at > mark.start + mark.length) continue;
        const QString text = block.text();
        return Misspelling{block.position() + mark.start, mark.length, text.mid(mark.start, mark.length),
                           SpellWords::language(text)};
    }
    return std::nullopt;
}

QStringList SpellChecker::suggestions(const Misspelling& word, int max) const {
    return dictionary_ ? dictionary_->suggest(word.text, word.lang, max) : QStringList();
}

void SpellChecker::add(const Misspelling& word) {
    if (!dictionary_) return;
    dictionary_->add(word.text, word.lang);
    forget(word);
}

void SpellChecker::ignore(const Misspelling& word) {
    if (!dictionary_) return;
    dictionary_->ignore(word.text, word.lang);
    forget(word);
}

void SpellChecker::forget(const Misspelling& word) {
    // `misspelled` looks here before asking the dictionary, so the word is not marked again. The
    // marks already set are taken out below without a recheck, and the keys stay valid.
    known_[int(word.lang)].insert(word.text, true);
    if (!document_) return;
    bool changed = false;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        SpellBlock* data = dataOf(block);
        if (!data || data->marks.isEmpty()) continue;
        const QString text = block.text();
        // The comparison is exact, case included: forgetting "teh" leaves a mark on "Teh".
        changed |= data->marks.removeIf([&](const SpellWords::Word& mark) {
            return QStringView(text).mid(mark.start, mark.length) == word.text;
        }) > 0;
    }
    if (changed) Q_EMIT marksChanged();
}

bool SpellChecker::idle() const {
    return pending_.isEmpty() && sweepNext_ < 0;
}

void SpellChecker::contentsChanged(int position, int removed, int added) {
    Q_UNUSED(removed);
    if (!dictionary_ || !document_) return;
    // A change may be reported up to the end of the text, past which there is no paragraph.
    const QTextBlock first = document_->findBlock(position);
    const QTextBlock last = document_->findBlock(qMin(position + added, document_->characterCount() - 1));
    if (!first.isValid() || !last.isValid()) return;
    // A large paste is left to the background pass.
    constexpr int manyParagraphs = 64;
    // A span of 65 paragraphs is still queued one by one; from 66 on the pass takes them. The
    // marks are moved along in either case, so what is drawn fits the new text at once.
    const bool many = last.blockNumber() - first.blockNumber() > manyParagraphs;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (SpellBlock* data = dataOf(block)) follow(*data, block.text());
        if (!many) queue(block);
        if (block == last) break;
    }
    // The change may lie in paragraphs the running pass has left behind, or shift the numbers it
    // counts by, so a further pass from the top follows.
    if (sweepNext_ >= 0)
        sweepAgain_ = true;
    else if (many)
        sweepNext_ = first.blockNumber();
    schedule(typingPauseMs);
}

// A cursor moves with later edits, where a paragraph number would come to mean another paragraph.
void SpellChecker::queue(const QTextBlock& block) {
    for (const QTextCursor& cursor : std::as_const(pending_))
        if (cursor.block() == block) return;
    pending_.append(QTextCursor(block));
}

// The longer wait wins: with 200 ms left, a call for 0 is dropped and one for 500 starts the timer
// anew.
void SpellChecker::schedule(int delayMs) {
    // A pause for typing outlasts a call for a prompt check.
    if (timer_.isActive() && delayMs <= timer_.remainingTime()) return;
    timer_.start(delayMs);
}

// Works through everything at once, without a time limit. If a dictionary is still loading, a
// retry is left scheduled and `idle` stays false.
void SpellChecker::finish() {
    timer_.stop();
    work(false);
}

void SpellChecker::slice() {
    work(true);
}

void SpellChecker::work(bool bounded) {
    if (!dictionary_ || !document_) {
        pending_.clear();
        sweepNext_ = -1;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Looked at between paragraphs; a check once begun runs to its end.
    const auto spent = [&] { return bounded && clock.elapsed() >= sliceMs; };
    bool changed = false;
    const auto take = [&](const QTextBlock& block) {
        const Outcome outcome = check(block);
        changed |= outcome == Outcome::changed;
        waited_ |= outcome == Outcome::waiting;
    };
    while (!pending_.isEmpty() && !spent())
        take(pending_.takeFirst().block());
    while (sweepNext_ >= 0 && !spent()) {
        QTextBlock block = document_->findBlockByNumber(sweepNext_);
        // The number advances together with the block, so a slice that runs out of time resumes at
        // the first paragraph not yet taken.
        for (; block.isValid() && !spent(); block = block.next(), ++sweepNext_)
            take(block);
        if (block.isValid()) break;
        // The end of a pass: once more if the text changed under it, later if a dictionary was loading.
        sweepNext_ = std::exchange(sweepAgain_, false) ? 0 : -1;
        // Paragraphs that had to wait stored no key, so the new pass checks them and skips the
        // finished ones. The return matters: with `sweepNext_` at 0 the loop would start over at
        // once, and without a time limit it would spin while the dictionary loads.
        if (sweepNext_ < 0 && std::exchange(waited_, false)) {
            sweepNext_ = 0;
            if (changed) Q_EMIT marksChanged();
            schedule(loadingRetryMs);
            return;
        }
    }
    if (changed) Q_EMIT marksChanged();
    // Going through the timer lets typing and painting in between slices.
    if (!idle()) schedule(0);
}

SpellChecker::Outcome SpellChecker::check(const QTextBlock& block) {
    if (!block.isValid()) return Outcome::same;
    const size_t key = keyOf(block);
    SpellBlock* data = dataOf(block);
    if (data && data->key == key) return Outcome::same;
    std::optional<QList<SpellWords::Word>> found = misspelled(block);
    // Nothing is stored, so the old marks stay visible and the key still asks for a check.
    if (!found) return Outcome::waiting;
    if (!data) {
        data = new SpellBlock;
        // The document's block takes ownership of the data and deletes it with the paragraph.
        QTextBlock(block).setUserData(data);
    }
    const bool changed = data->marks != *found;
    data->key = key;
    data->text = block.text();
    data->marks = std::move(*found);
    return changed ? Outcome::changed : Outcome::same;
}

// No value means the answer must wait for a dictionary; an empty list is a finished check with
// nothing to mark, and `check` stores it as such.
std::optional<QList<SpellWords::Word>> SpellChecker::misspelled(const QTextBlock& block) {
    QList<SpellWords::Word> out;
    const Kind kind = Styler::lookKind(block.blockFormat());
    if (kind == Kind::title || kind == Kind::mono || kind.isObject()) return out;
    const QString text = block.text();
    const Lang lang = SpellWords::language(text);
    switch (dictionary_->state(lang)) {
    case SpellDictionary::State::loading:
        return std::nullopt;
    case SpellDictionary::State::missing:
        return out;
    case SpellDictionary::State::ready:
        break;
    }
    const QList<std::pair<int, int>> skipped = unchecked(block);
    QHash<QString, bool>& known = known_[int(lang)];
    // Words repeat a lot; the answers are kept, within bounds.
    constexpr qsizetype mostKnown = 20000;
    if (known.size() > mostKnown) known.clear();
    for (const SpellWords::Word& word : SpellWords::words(text)) {
        // Any overlap leaves out the whole word. A word at 4 to 7 is skipped for a run at 6 to 9
        // but checked beside one at 7 to 9, as the ends are exclusive.
        if (std::any_of(skipped.cbegin(), skipped.cend(), [&](const auto& run) {
                return word.start < run.second && run.first < word.start + word.length;
            }))
            continue;
        const QString piece = text.mid(word.start, word.length);
        if (!SpellWords::inScriptOf(piece, lang)) continue;
        auto found = known.constFind(piece);
        if (found == known.cend()) found = known.insert(piece, dictionary_->check(piece, lang));
        if (!*found) out.append(word);
    }
    return out;
}

void SpellChecker::draw(QPainter& painter, const QRectF& exposed, const QColor& color) {
    if (!dictionary_ || !document_ || document_->isEmpty()) return;
    bool stale = false;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    for (QTextBlock block = NoteLayoutManager::firstExposed(*document_, exposed); block.isValid();
         block = block.next()) {
        // Blocks are laid out from the top: the first one that is not is below what is shown.
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) break;
        const QPointF origin = layout->position();
        if (origin.y() > exposed.bottom()) break;
        // Queued for a check soon; until then the marks moved along by `follow` are drawn.
        if (!current(block)) {
            queue(block);
            stale = true;
        }
        const SpellBlock* data = dataOf(block);
        // A composition in progress moves the text after it; its marks wait for the check that follows.
        if (!data || data->marks.isEmpty() || !layout->preeditAreaText().isEmpty()) continue;
        for (const SpellWords::Word& mark : data->marks) {
            // A word broken over two lines gets a wave on each: a mark from 8 to 14 with a line
            // ending at 10 is drawn as 8 to 10 and 10 to 14.
            for (int l = 0; l < layout->lineCount(); ++l) {
                const QTextLine line = layout->lineAt(l);
                const int from = qMax(mark.start, line.textStart());
                const int to = qMin(mark.start + mark.length, line.textStart() + line.textLength());
                if (from >= to) continue;
                const qreal a = line.cursorToX(from);
                const qreal b = line.cursorToX(to);
                // Half the descent below the baseline, but at least 2: a descent of 6 gives 3, one
                // of 3 gives 2. The x ends are sorted because in right-to-left text the later
                // position lies further left.
                const qreal y = origin.y() + line.y() + line.ascent() + qMax<qreal>(2, line.descent() / 2);
                painter.drawPath(Decorations::wave(origin.x() + qMin(a, b), origin.x() + qMax(a, b), y));
            }
        }
    }
    painter.restore();
    if (stale) schedule(0);
}
