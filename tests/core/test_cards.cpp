/*
 * Exercises the making of study cards from note text and the order in which saved cards come up
 * for study. Text goes through Cards::extract and is compared as kind, front and back, while keys,
 * hash and white-space squeezing have tests of their own. The cloze scanner is held against a
 * reference matcher on fixed and random lines. The queue tests run under a fixed time zone,
 * because their cutoff is a local midnight.
 */
#include "Cards.h"
#include "Cloze.h"
#include "ClozeReference.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <ctime>
#include <gtest/gtest.h>

namespace {
using Kind = Flashcard::Kind;

struct Found {
    Kind kind;
    QString front;
    QString back;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << (f.kind == Kind::cloze ? "cloze" : "basic") << " [" << f.front.toStdString() << "] / ["
              << f.back.toStdString() << "]";
}

std::vector<Found> found(const QString& text) {
    std::vector<Found> out;
    for (const DraftCard& d : Cards::extract(text))
        out.push_back({d.kind, d.front, d.back});
    return out;
}

// What a front shows in place of a hidden answer without a hint; with a hint, the brackets hold
// the hint, as in [city].
const QString E = QStringLiteral("[\u2026]");
} // namespace

// A matched line gives one card per cloze number, the lower number first: {{c2::b}} {{c1::a}}
// starts with "b […]", which hides a. Clozes with the same number are hidden together on one card.
// A line the cloze pattern does not match is split at its first "::" into a basic card, provided
// both sides hold text. A match whose number cannot be read does not fall back to that.
TEST(Cards, Extract) {
    const struct {
        QString text;
        std::vector<Found> cards;
    } cases[] = {
        {"What is 2+2? :: 4", {{Kind::basic, "What is 2+2?", "4"}}},
        {"  a   ::   b  ", {{Kind::basic, "a", "b"}}},
        {"a::b::c", {{Kind::basic, "a", "b::c"}}},
        {":: b", {}},
        {"a ::", {}},
        {"a::", {}},
        {"", {}},
        {"std::vector", {{Kind::basic, "std", "vector"}}},
        {"{{c1::Paris}} is the capital of {{c2::France}}",
         {{Kind::cloze, E + " is the capital of France", "Paris is the capital of France"},
          {Kind::cloze, "Paris is the capital of " + E, "Paris is the capital of France"}}},
        {"{{c1::Paris::city}} is in {{c1::France}}",
         {{Kind::cloze, "[city] is in " + E, "Paris is in France"}}},
        {"{{c2::b}} {{c1::a}}", {{Kind::cloze, "b " + E, "b a"}, {Kind::cloze, E + " a", "b a"}}},
        {"{{c01::a}} {{c1::b}}", {{Kind::cloze, E + " " + E, "a b"}}},
        {"Q :: {{c1::A}}", {{Kind::cloze, "Q :: " + E, "Q :: A"}}},
        {"{{c1::}}", {{Kind::basic, "{{c1", "}}"}}},
        // Other scripts' digits match but give no number; so does a number past 64 bits.
        {"{{c\u0661::x}} and {{c2::y}}", {{Kind::cloze, "x and " + E, "x and y"}}},
        {"{{c\u0661::x}}", {}},
        {"{{c99999999999999999999::x}} {{c1::y}}", {{Kind::cloze, "x " + E, "x y"}}},
        {"{{c9223372036854775807::x}}", {{Kind::cloze, E, "x"}}},
        // Several lines; repeats and whitespace-only differences give one draft, the first kept.
        {"a :: b\n\n{{c3::x}} y\na  ::  b\n{{c3::x}}   y",
         {{Kind::basic, "a", "b"}, {Kind::cloze, E + " y", "x y"}}},
        {"a :: b\r\nc :: d\r\n", {{Kind::basic, "a", "b"}, {Kind::basic, "c", "d"}}},
        {"a\rb :: c", {{Kind::basic, "ab", "c"}}},
        {"x\u2028y :: z\u00A0w", {{Kind::basic, "x y", "z w"}}},
        // A run of digits that ends the line has no "::" after it, however long it is and whatever its
        // script.
        {"{{c1111111", {}},
        {"a :: b {{c123456", {{Kind::basic, "a", "b {{c123456"}}},
        {"{{c1::a}} {{c123456", {{Kind::cloze, E + " {{c123456", "a {{c123456"}}},
        {"{{c1::a}}{{c99999999999", {{Kind::cloze, E + "{{c99999999999", "a{{c99999999999"}}},
        {"{{c\u0661\u0662\u0663\u0664\u0665\u0666", {}},
        {"{{c\U0001D7D9\U0001D7D9\U0001D7D9", {}},
        {"{{c123456:", {}},
        {"{{c123456::", {}},
        {"{{c123456::x", {{Kind::basic, "{{c123456", "x"}}},
        {"{{c123456::x}", {{Kind::basic, "{{c123456", "x}"}}},
        {"{{c1::a}}", {{Kind::cloze, E, "a"}}},
        // An answer of white space still makes its card, whose back squeezes to nothing.
        {"{{c1:: }}", {{Kind::cloze, E, ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(c.text), c.cards) << c.text.toStdString();
}

TEST(Cards, KeysDependOnKindSidesAndNumber) {
    const auto basic = Cards::extract(QStringLiteral("a :: b"));
    ASSERT_EQ(basic.size(), 1);
    // Pinned as a literal: the next check computes its expected key with the same hash, so it
    // would still hold if the hash itself changed.
    EXPECT_EQ(basic[0].key, "168pg5q18t2xfh");
    // The hashed text is kind, front, a zero character, back, a zero character, then the number,
    // which a basic card leaves empty. The zeros mark where a side ends, so front "a" with back
    // "b" differs from front "ab" with an empty back.
    EXPECT_EQ(basic[0].key, Cards::stableHash(QStringLiteral("basica") + QChar(0) + "b" + QChar(0)));

    const auto cloze = Cards::extract(QStringLiteral("{{c2::x}} y"));
    ASSERT_EQ(cloze.size(), 1);
    EXPECT_EQ(cloze[0].key, Cards::stableHash("cloze" + E + " y" + QChar(0) + "x y" + QChar(0) + "2"));
    // Leading zeros do not change the number, nor the key.
    EXPECT_EQ(Cards::extract(QStringLiteral("{{c002::x}}  y"))[0].key, cloze[0].key);
}

TEST(Cards, StableHashAndNorm) {
    EXPECT_EQ(Cards::stableHash(u"abc"), "07aigaz0zbejwo");
    EXPECT_EQ(Cards::stableHash(u""), "0ztntfp1k0buvs");
    EXPECT_EQ(Cards::stableHash(u"x\U0001F600y"), "0lkpbgp1rku5xg"); // over both surrogate units

    // Runs of white space become one space and the ends are trimmed; the tab, no-break space, line
    // separator and ideographic space count alongside the plain one.
    EXPECT_EQ(Cards::norm(u"  a \t b\u00A0c\u2028\u3000d  "), "a b c d");
    EXPECT_EQ(Cards::norm(u" \n "), "");
    EXPECT_EQ(Cards::norm(u"a\u200Bb"), "a\u200Bb"); // a zero-width space is not white space
}

// The scanner must give what a backtracking engine gives running the lazy pattern.
namespace {
// The sizes are asserted before the loop, which indexes both lists by the same i. A failed
// assertion leaves just this helper, so the caller goes on with its next line.
void expectSameAsReference(const QString& line) {
    const auto ours = Cloze::matches(line);
    const auto theirs = clozeReferenceMatches(line);
    ASSERT_EQ(ours.size(), theirs.size()) << line.toStdString();
    for (qsizetype i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].whole, theirs[i].whole) << line.toStdString() << " #" << i;
        EXPECT_EQ(ours[i].number, theirs[i].number) << line.toStdString() << " #" << i;
        EXPECT_EQ(ours[i].answer, theirs[i].answer) << line.toStdString() << " #" << i;
        EXPECT_EQ(ours[i].hint, theirs[i].hint) << line.toStdString() << " #" << i;
    }
}
} // namespace

TEST(Cards, ClozeScannerMatchesTheReferencePattern) {
    const char16_t* lines[] = {
        u"{{c1::Paris}} is the capital of {{c2::France}}",
        u"{{c1::Paris::city}} is in {{c1::France}}",
        u"{{c1::a::b::c}}",
        u"{{c1::a:::b}}",
        u"{{c1::a::}}}",
        u"{{c1::a::}} x }}",
        u"{{c1::::}}",
        u"{{c1:::}}}",
        u"{{c1::}}}",
        u"{{c1::}}",
        u"{{{c1::x}}}}",
        u"{{c1::a}} {{c2::b",
        u"{{c1::a {{c2::b}} c}}",
        u"{{c12x::a}} {{c3::b}}",
        u"{{C1::a}} {{c1:a}} {{c::a}}",
        u"{{c\u0663\u0664::x}} {{c\U0001D7D9::y}}",
        u"{{c1::\U0001F600}} {{c2::\U0001F600::\U0001F601}}",
        u"text :: {{c1::a}} more :: text {{c2::b::h}} end",
        u"{{c1::a:: {{c1::a:: {{c1::a:: b}}",
        u"}} {{c1::a::b",
        u"{{c1111111",
        u"{{c1::a}} {{c123456",
        u"{{c1::a}}{{c123456:",
        u"{{c1::a::b}}{{c\u0661\u0662\u0663\u0664\u0665\u0666",
        u"{{c1::a}",
        u"{{c1::a}}",
    };
    for (const char16_t* line : lines)
        expectSameAsReference(QString::fromUtf16(line));

    // Short random lines over the characters that matter.
    const char16_t alphabet[] = u"{}:c1 2a\u0661";
    // The fixed seed gives the same 3000 lines on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (int n = 0; n < 3000; ++n) {
        QString line;
        const int length = random.bounded(4, 32);
        // The alphabet's size counts its ending zero, hence the - 1: of ten units, indexes 0 to 8
        // are drawn.
        for (int i = 0; i < length; ++i)
            line += QChar(alphabet[random.bounded(int(std::size(alphabet) - 1))]);
        if (n % 3 == 0) line.prepend(u"{{c1::");
        if (n % 4 == 1)
            line += QStringLiteral("{{c") + QString(random.bounded(1, 9), u'1'); // digits to the end
        expectSameAsReference(line);
    }
}

TEST(Cards, HostileLineFinishes) {
    // Minutes under a backtracking engine; the scanner reads it once.
    const QString line = QStringLiteral("{{c1::a:: ").repeated(800);
    EXPECT_TRUE(Cloze::matches(line).isEmpty());
    // Without a match the line is split as a basic card at its first "::". The six units of
    // "{{c1::" are skipped, and trimming drops the space the last repeat leaves at the end.
    EXPECT_EQ(found(line), (std::vector<Found>{{Kind::basic, "{{c1", line.trimmed().mid(6)}}));

    const auto closed = Cloze::matches(line + "}}");
    ASSERT_EQ(closed.size(), 1);
    // Spans are a start and an exclusive end. The single match runs from the first opening to the
    // closing braces: answer a at 6, "::" at 7 and 8, then the rest as the hint up to line.size(),
    // where "}}" begins.
    EXPECT_EQ(closed[0].answer, (Cloze::Span{6, 7}));
    EXPECT_EQ(closed[0].hint, (Cloze::Span{9, line.size()}));
}

// MARK: queue

namespace {
class Queue : public testing::Test {
protected:
    // Runs before each test. tzset makes the C library take up the changed TZ, without which
    // local() could still give times in the machine's own zone.
    void SetUp() override {
        savedTz = qgetenv("TZ");
        qputenv("TZ", "Asia/Riyadh"); // UTC+3, no daylight saving
        tzset();
    }
    void TearDown() override {
        qputenv("TZ", savedTz);
        tzset();
    }

    // Milliseconds since the epoch for a local time in March 2024; local(10) is 07:00 UTC on the
    // 10th.
    static double local(int hour, int minute = 0, int day = 10) {
        return double(QDateTime(QDate(2024, 3, day), QTime(hour, minute)).toMSecsSinceEpoch());
    }

    // The states used below are 0 for new, 1 for learning, 2 for review and 3 for relearning.
    static Flashcard card(QString id, qint64 state, double due, double createdAt = 0) {
        Flashcard c;
        c.id = std::move(id);
        c.front = "q";
        c.back = "a";
        c.schedule.state = state;
        c.schedule.due = due;
        c.createdAt = createdAt;
        c.updatedAt = createdAt;
        return c;
    }

    static QStringList ids(const QList<Flashcard>& cards) {
        QStringList out;
        for (const auto& c : cards)
            out << c.id;
        return out;
    }

    QByteArray savedTz;
};
} // namespace

TEST_F(Queue, LearningThenReviewThenNew) {
    const double now = local(10);
    const double midnight = local(0, 0, 11);
    // Stops the test here if the zone did not take effect, since the expected order depends on
    // this cutoff.
    ASSERT_EQ(midnight, 1'710'104'400'000.0); // 2024-03-10T21:00Z: local days, not UTC ones

    Flashcard deleted = card("x-deleted", 1, now - 1);
    deleted.deletedAt = now;
    const QList<Flashcard> cards = {
        card("new-old", 0, now + 9e9, 1),      // new cards come last, even the oldest, even due later
        card("rev-23", 2, local(23)),          // due later today: brought forward to the cutoff
        card("learn-1001", 1, local(10, 1)),   // learning is never brought forward
        card("relearn-0959", 3, local(9, 59)), //
        card("rev-tomorrow", 2, midnight + 1), //
        card("rev-0800", 2, local(8)),         //
        card("learn-b", 1, local(9)),          // equal due: by id
        card("learn-a", 1, local(9)),          //
        card("odd-state", 7, now - 1),         // no known state: never
        deleted,
        card("new-young", 0, now, 2),
    };
    // With the cutoff, reviews due up to local midnight are taken, so rev-23 is in and
    // rev-tomorrow, one millisecond past it, is out. learn-1001 is due a minute from now and stays
    // out, cutoff or not.
    EXPECT_EQ(
        ids(Cards::queue(cards, now, 20, 0, midnight)),
        (QStringList{"learn-a", "learn-b", "relearn-0959", "rev-0800", "rev-23", "new-old", "new-young"}));
    EXPECT_EQ(ids(Cards::queue(cards, now, 20, 0)),
              (QStringList{"learn-a", "learn-b", "relearn-0959", "rev-0800", "new-old", "new-young"}));
    EXPECT_TRUE(Cards::queue({}, now, 20, 0).isEmpty());
    EXPECT_TRUE(Cards::queue({deleted}, now, 20, 0, midnight).isEmpty());
}

// The limit is inclusive: due equal to now is served, one millisecond later is not.
TEST_F(Queue, ReviewDueExactlyNow) {
    const double now = local(10);
    EXPECT_EQ(ids(Cards::queue({card("due", 2, now), card("later", 2, now + 1)}, now, 20, 0)),
              QStringList{"due"});
}

// The number of new cards offered is perDay minus seen, not below zero and not above what exists.
TEST_F(Queue, NewCardAllowance) {
    const double now = local(10);
    QList<Flashcard> fresh;
    QStringList oldestFirst;
    // Appended newest first, while the expected list runs from the oldest, so the queue has to
    // sort by createdAt.
    for (int i = 9; i >= 0; --i)
        fresh.append(card(QString("n%1").arg(i), 0, now, 1000 + i));
    for (int i = 0; i <= 9; ++i)
        oldestFirst << QString("n%1").arg(i);
    // The difference of these extremes does not fit in 64 bits: most with least must offer all ten
    // cards and least with most none, rather than wrap round.
    constexpr qint64 most = std::numeric_limits<qint64>::max(), least = std::numeric_limits<qint64>::min();
    const struct {
        // A negative seen adds to the allowance: 3 - (-2) gives 5.
        qint64 perDay, seen, offered;
    } cases[] = {{20, 15, 5}, {20, 20, 0},       {20, 25, 0},     {0, 0, 0},
                 {3, -2, 5},  {most, least, 10}, {least, most, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ids(Cards::queue(fresh, now, c.perDay, c.seen)), oldestFirst.mid(0, c.offered))
            << c.perDay << " " << c.seen;
}
