// The reader of the assistant's answer stream: line endings, which lines count, the end marker, and bodies
// that arrive in pieces of any size.
#include "EventStream.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

using EventStream::Reader;

namespace {

// Gives one data line without its ending, so each case can choose its own. The content goes in as
// it is, so it must not hold quotes, backslashes or control characters that JSON would want
// escaped.
QByteArray chunk(const QString& content) {
    return "data: {\"id\":\"x\",\"choices\":[{\"index\":0,\"delta\":{\"content\":" +
           QByteArray("\"" + content.toUtf8() + "\"") + "},\"finish_reason\":null}]}";
}

struct Outcome {
    QStringList pieces;
    Reader::State state = Reader::State::reading;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Outcome.
// Without it a failure would not show the pieces as readable text.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "[" << outcome.pieces.join("|").toStdString() << "] state " << int(outcome.state);
}

// The body fed in the given reads, then ended.
Outcome readAll(const QList<QByteArray>& reads) {
    Reader reader;
    Outcome out;
    for (const QByteArray& bytes : reads)
        reader.feed(bytes, out.pieces);
    // The last line of a body may have no ending; finish() is what hands it over. In the case "no
    // end marker" the piece b arrives only through this call.
    reader.finish(out.pieces);
    // Read after finish(), so that a body ending in data:[DONE] without a line ending still counts
    // as done.
    out.state = reader.state();
    return out;
}

// A case that names no state expects the reader to be still reading, that is, not to have met the
// end marker.
struct Case {
    const char* name;
    QByteArray body;
    QStringList pieces;
    Reader::State state = Reader::State::reading;
};

} // namespace

TEST(EventStream, LinesReadTheSameHoweverTheBodyIsSplit) {
    // Both texts have characters of several bytes, and the emoji is two characters of four bytes
    // held together by a joiner of three. Many cuts below therefore fall inside a character, and
    // decoding must wait for the whole line.
    const QByteArray arabic = chunk(QStringLiteral("مرحبا")), emoji = chunk(QStringLiteral("👩‍🔬 ok"));
    // A piece is the text content of the first choice in a data line; lines without one are passed
    // over and reading goes on. Field names are case-sensitive and must start the line, while the
    // blank after the colon may be missing. In "mixed endings", \r\n is one ending but \n\r is
    // two, with an empty line between them. After the end marker nothing more is taken, so "after"
    // doesn't appear in "done ends".
    const QList<Case> cases = {
        {"lf", chunk("Hel") + "\n\n" + chunk("lo") + "\n\n", {"Hel", "lo"}},
        {"crlf", chunk("a") + "\r\n\r\n" + chunk("b") + "\r\n", {"a", "b"}},
        {"cr", chunk("a") + "\r" + chunk("b") + "\r\r", {"a", "b"}},
        {"mixed endings", chunk("a") + "\r\n" + chunk("b") + "\n\r" + chunk("c"), {"a", "b", "c"}},
        {"utf-8 across reads", arabic + "\n" + emoji + "\n", {"مرحبا", "👩‍🔬 ok"}},
        {"escaped text",
         "data: {\"choices\":[{\"delta\":{\"content\":\"line\\nnext \\u00e9\"}}]}\n",
         {"line\nnext é"}},
        {"done ends", chunk("a") + "\ndata: [DONE]\n" + chunk("after") + "\n", {"a"}, Reader::State::done},
        {"done without blank", chunk("a") + "\ndata:[DONE]", {"a"}, Reader::State::done},
        {"done with trailing blanks", "data: [DONE] \t \n" + chunk("after"), {}, Reader::State::done},
        {"done in unicode spaces", "data:\u00a0[DONE]\u3000\n" + chunk("after"), {}, Reader::State::done},
        {"lower-case marker is skipped", "data: [done]\n" + chunk("a") + "\n", {"a"}},
        {"no end marker", chunk("a") + "\n" + chunk("b"), {"a", "b"}},
        {"other fields and comments",
         "event: delta\nid: 7\nretry: 10\n: keep-alive\n" + chunk("a") + "\n",
         {"a"}},
        {"case and leading blanks matter", "Data: x\n " + chunk("a") + "\nDATA:[DONE]\n" + chunk("b"), {"b"}},
        {"empty content", chunk("") + "\n" + chunk("b") + "\n", {"b"}},
        {"empty choices", "data: {\"choices\":[]}\n" + chunk("b"), {"b"}},
        {"role only", "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n", {}},
        {"wrong types",
         "data: {\"choices\":{\"0\":{}}}\ndata: {\"choices\":[[]]}\ndata: {\"choices\":[{\"delta\":[]}]}\n"
         "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\ndata: [1]\ndata: \"text\"\n",
         {}},
        {"later choices ignored",
         "data: {\"choices\":[{\"delta\":{\"content\":\"first\"}},{\"delta\":{\"content\":\"second\"}}]}\n",
         {"first"}},
        {"lines are never joined", "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"x\"}}]}\n", {}},
        {"not json", "data: {\"choices\n" + chunk("b"), {"b"}},
        {"invalid utf-8 is replaced",
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}\n",
         {"a\uFFFD"}},
        {"a cut-off character is one replacement",
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\xe2\x82\"}}]}\n",
         {"a\uFFFD"}},
        // A byte-order mark is not white space: the line is neither the end marker nor JSON.
        {"a mark before the end marker", "data:\xef\xbb\xbf[DONE]\n" + chunk("after") + "\n", {"after"}},
        {"a mark before a chunk", "data: \xef\xbb\xbf" + chunk("a").mid(6) + "\n" + chunk("b"), {"b"}},
        {"a mark inside a piece", chunk(QStringLiteral("\uFEFFx")), {QStringLiteral("\uFEFFx")}},
    };
    for (const Case& c : cases) {
        const Outcome expected{c.pieces, c.state};
        EXPECT_EQ(readAll({c.body}), expected) << c.name << " whole";
        // Cuts run from 1 to one less than the size, so neither part is empty. The assertion stops
        // at the first bad cut, which keeps one fault from being reported for nearly every byte.
        for (qsizetype cut = 1; cut < c.body.size(); ++cut)
            ASSERT_EQ(readAll({c.body.left(cut), c.body.mid(cut)}), expected) << c.name << " cut at " << cut;
        // Two reads can't show whether an unfinished line survives several calls; single bytes
        // make the reader carry its state across every one of them.
        QList<QByteArray> bytes;
        for (char b : c.body)
            bytes.append(QByteArray(1, b));
        EXPECT_EQ(readAll(bytes), expected) << c.name << " byte by byte";
    }
}

TEST(EventStream, ALineLongerThanTheBoundStopsTheReader) {
    // At the bound: read (and passed over, as it carries no piece).
    const QByteArray atBound = "data: " + QByteArray(Reader::maxLineBytes - 6, 'x');
    // Six bytes of "data: " and maxLineBytes - 6 of filler come to exactly maxLineBytes, so the
    // line ending doesn't count toward the bound.
    EXPECT_EQ(readAll({atBound + "\n" + chunk("a") + "\n"}), (Outcome{{"a"}, Reader::State::reading}));

    // One byte over. The piece from before the long line is kept, but b after it is not, since
    // tooLong ends the reading for good.
    const QByteArray past(Reader::maxLineBytes + 1, 'x');
    EXPECT_EQ(readAll({chunk("a") + "\n" + past + "\n" + chunk("b") + "\n"}),
              (Outcome{{"a"}, Reader::State::tooLong}));
    // A line that has not ended yet counts as it grows.
    Reader reader;
    QStringList pieces;
    // Exactly the bound with no ending yet is still allowed. The single byte that follows tips it
    // over at once, so a body that never ends its line can't make the buffer grow without limit.
    reader.feed(past.left(Reader::maxLineBytes), pieces);
    EXPECT_EQ(reader.state(), Reader::State::reading);
    reader.feed("x", pieces);
    EXPECT_EQ(reader.state(), Reader::State::tooLong);
    // Neither a line ending nor a valid chunk revives a reader that has stopped, and finish() adds
    // nothing either.
    reader.feed("\n" + chunk("b") + "\n", pieces);
    reader.finish(pieces);
    EXPECT_TRUE(pieces.isEmpty());
}
