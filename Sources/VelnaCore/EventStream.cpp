/*
 * Turns the raw bytes of a streamed answer into pieces of text. Reader::feed cuts the bytes into
 * lines and keeps an unfinished one for the next call; each whole line goes through read, which
 * strips the prefix and lets pieceOf look into the JSON. Once the state leaves reading, feed and
 * finish add nothing more. Call finish after the last feed, or an unterminated last line is lost.
 */
#include "EventStream.h"

#include "JSON.h"
#include "Utf8.h"

namespace EventStream {

namespace {

// Tab and the Unicode space separators; not line breaks.
bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

const JSON* member(const JSON& value, const QString& key) {
    const JSONObject* object = value.objectPtr();
    return object ? object->find(key) : nullptr;
}

} // namespace

QString pieceOf(const QString& json) {
    const std::optional<JSON> chunk = JSON::parse(json);
    if (!chunk) return {};
    static const QString choicesKey = QStringLiteral("choices"), deltaKey = QStringLiteral("delta"),
                         contentKey = QStringLiteral("content");
    const JSON* choices = member(*chunk, choicesKey);
    const JSONArray* list = choices ? choices->arrayPtr() : nullptr;
    if (!list || list->isEmpty()) return {};
    const JSON* delta = member(list->first(), deltaKey);
    if (!delta || !delta->isObject()) return {};
    const JSON* content = member(*delta, contentKey);
    const QString* text = content ? content->stringPtr() : nullptr;
    return text ? *text : QString();
}

Line read(QByteArrayView line) {
    if (!line.startsWith("data:")) return {};
    const QString value = trimHorizontal(Utf8::decode(line.sliced(5)));
    if (value == u"[DONE]") return {Line::Kind::done, {}};
    // A chunk without text, or with broken JSON, is skipped and does not end the stream.
    QString piece = pieceOf(value);
    if (piece.isEmpty()) return {};
    return {Line::Kind::piece, std::move(piece)};
}

void Reader::line(QByteArrayView text, QStringList& pieces) {
    if (text.isEmpty()) return;
    Line read = EventStream::read(text);
    if (read.kind == Line::Kind::piece)
        pieces.append(std::move(read.piece));
    else if (read.kind == Line::Kind::done)
        state_ = State::done;
}

void Reader::feed(QByteArrayView bytes, QStringList& pieces) {
    qsizetype at = 0;
    const qsizetype size = bytes.size();
    // An empty read leaves the flag set, so the LF that completes a CR LF is still recognized in
    // the next read that has bytes.
    if (afterCR && size > 0) {
        afterCR = false;
        if (bytes[0] == '\n') at = 1;
    }
    const char* data = bytes.data();
    while (at < size && state_ == State::reading) {
        qsizetype end = at;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        // Checked before anything is copied, so the kept part never exceeds the limit. A line of
        // exactly maxLineBytes still passes, and pieces already delivered stay in the list.
        if (partial.size() + (end - at) > maxLineBytes) {
            state_ = State::tooLong;
            partial.clear();
            return;
        }
        if (end == size) {
            partial.append(bytes.sliced(at));
            return;
        }
        if (partial.isEmpty()) {
            // A line that lies wholly within this read is read in place, without a copy.
            line(bytes.sliced(at, end - at), pieces);
        } else {
            partial.append(bytes.sliced(at, end - at));
            // Emptied before the line is read, so nothing of it can be joined to the next one.
            const QByteArray whole = std::exchange(partial, {});
            line(whole, pieces);
        }
        at = end + 1;
        if (data[end] == '\r') {
            if (at < size && data[at] == '\n')
                ++at;
            else if (at == size)
                afterCR = true;
        }
    }
}

void Reader::finish(QStringList& pieces) {
    // A repeated call is harmless: the kept part is empty by then, and line() ignores empty text.
    if (state_ != State::reading) return;
    const QByteArray last = std::exchange(partial, {});
    line(last, pieces);
}

} // namespace EventStream
