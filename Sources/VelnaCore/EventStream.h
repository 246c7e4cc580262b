#pragma once
// The reader of the assistant's answer, a stream of server-sent events: bytes in as they arrive, the pieces
// of the answer out.
//
// Lines end at LF, CR or CR LF, also when one read ends on the CR and the next starts with its LF. A line is
// decoded only once it is whole, so a character split across reads comes out whole. Only lines that begin
// with exactly "data:" count: "[DONE]" ends the answer, and a JSON chunk carries a piece at
// choices[0].delta.content when every step has the right type and the text is not empty. Every other line is
// passed over.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace EventStream {

// What one line (without its terminator) says.
struct Line {
    enum class Kind { nothing, piece, done };
    Kind kind = Kind::nothing;
    QString piece; // for `piece`: never empty

    bool operator==(const Line&) const = default;
};

Line read(QByteArrayView line);

// The piece of a chunk's JSON text; empty when it carries none.
QString pieceOf(const QString& json);

// Splits the body into lines and reads each one. After the end marker, or once a line grows past
// `maxLineBytes`, the rest of the body is ignored.
class Reader {
public:
    static constexpr qsizetype maxLineBytes = 1024 * 1024;
    enum class State { reading, done, tooLong };

    // Reads what arrived; the pieces of the lines it completes go to the end of `pieces`.
    void feed(QByteArrayView bytes, QStringList& pieces);
    // The body ended: a last line without a terminator counts too.
    void finish(QStringList& pieces);

    State state() const { return state_; }

private:
    void line(QByteArrayView text, QStringList& pieces);

    QByteArray partial;   // the start of a line whose end has not arrived yet
    bool afterCR = false; // the last read ended on a CR: an LF that starts the next belongs to it
    State state_ = State::reading;
};

} // namespace EventStream
