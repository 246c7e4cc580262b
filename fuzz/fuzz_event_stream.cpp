// The assistant's answer stream as it arrives from outside: read in one go or in reads of any size it gives
// the same pieces and the same end, the same as splitting the whole body into lines first; no piece is empty.
// The first byte chooses the size of the reads; the rest is the body.

#include "EventStream.h"
#include "FuzzInput.h"

#include <algorithm>

namespace {

using EventStream::Reader;

struct Outcome {
    QStringList pieces;
    Reader::State state = Reader::State::reading;
    bool operator==(const Outcome&) const = default;
};

Outcome inReads(QByteArrayView body, qsizetype size) {
    Reader reader;
    Outcome out;
    for (qsizetype at = 0; at < body.size(); at += size)
        reader.feed(body.sliced(at, std::min(size, body.size() - at)), out.pieces);
    reader.finish(out.pieces);
    out.state = reader.state();
    return out;
}

// The body cut into lines at LF, CR and CR LF first, then each line read.
Outcome byLines(QByteArrayView body) {
    Outcome out;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= body.size(); ++at) {
        const bool end = at == body.size();
        if (!end && body[at] != '\n' && body[at] != '\r') continue;
        const QByteArrayView line = body.sliced(start, at - start);
        if (line.size() > Reader::maxLineBytes) return {out.pieces, Reader::State::tooLong};
        const EventStream::Line read = EventStream::read(line);
        if (read.kind == EventStream::Line::Kind::done) return {out.pieces, Reader::State::done};
        if (read.kind == EventStream::Line::Kind::piece) out.pieces.append(read.piece);
        if (!end && body[at] == '\r' && at + 1 < body.size() && body[at + 1] == '\n') ++at;
        start = at + 1;
    }
    return out;
}

QString show(const Outcome& outcome) {
    return QStringLiteral("state %1, pieces: ").arg(int(outcome.state)) + outcome.pieces.join(u'|');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qsizetype readSize = data[0] % 64 + 1;
    const QByteArrayView body(data + 1, qsizetype(size - 1));
    const Outcome whole = inReads(body, std::max<qsizetype>(body.size(), 1));
    const Outcome split = inReads(body, readSize);
    FUZZ_CHECK(whole == split,
               show(whole) + QStringLiteral("\nin reads of %1: ").arg(readSize) + show(split));
    const Outcome lines = byLines(body);
    FUZZ_CHECK(whole == lines, show(whole) + QStringLiteral("\nline by line: ") + show(lines));
    for (const QString& piece : whole.pieces)
        FUZZ_CHECK(!piece.isEmpty(), show(whole));
    return 0;
}
