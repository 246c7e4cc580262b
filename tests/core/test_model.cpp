/*
 * Checks how notes and folders pass between records and JSON rows, and how their texts are packed,
 * compared and looked up. Two helpers parse literal JSON into records, and many tests walk a table
 * of cases, naming the input that failed. Rows are tested in both directions: exact text going
 * out, lenient or refused reads coming in, then a round trip. The packed-text tests pin down a
 * byte form that encodes UTF-16 units singly. Note::fromRow can take a search text straight from
 * the row's bytes where that form equals the UTF-8, so it is held against a reading through the
 * parsed text.
 */
#include "Model.h"
#include "NoteRow.h"
#include "RowFields.h"
#include "SameNote.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON. An empty optional
// then means that the JSON was read but is not a note.
std::optional<Note> noteFrom(const char* text) {
    return Note::fromJSON(*JSON::parse(QString::fromUtf8(text)));
}
// The same precondition as for notes: malformed JSON must not be passed here, since only the row's
// meaning is under test.
std::optional<Folder> folderFrom(const char* text) {
    return Folder::fromJSON(*JSON::parse(QString::fromUtf8(text)));
}

// The keys a note cannot be read without, left without braces so that a case can append its own
// keys before the object is closed.
const char* const noteRequired = R"("id":"n1","rank":"V","createdAt":1,"updatedAt":2)";

// The rows are compared as text, so a changed key order or a key dropped because its value is
// absent fails here. Absent optionals are written as null.
TEST(NoteRow, WritesEveryKeyInFieldOrder) {
    const Note note{"n1", std::nullopt, NoteKind::doc, "Title",     "V", false, "pre", "search",
                    3,    1000,         2000,          std::nullopt};
    EXPECT_EQ(note.json().text().toStdString(),
              R"({"id":"n1","folderId":null,"kind":"doc","title":"Title","rank":"V","pinned":false,)"
              R"("preview":"pre","searchText":"search","wordCount":3,"createdAt":1000,"updatedAt":2000,)"
              R"("deletedAt":null})");

    // Times are doubles: 1.5 keeps its fraction, while 2 and 3 are written without a decimal
    // point.
    const Note inFolder{"n2", "f1", NoteKind::notebook, "", "k", true, "", "", 0, 1.5, 2, 3};
    EXPECT_EQ(inFolder.json().text().toStdString(),
              R"({"id":"n2","folderId":"f1","kind":"notebook","title":"","rank":"k","pinned":true,)"
              R"("preview":"","searchText":"","wordCount":0,"createdAt":1.5,"updatedAt":2,"deletedAt":3})");
}

// An optional key of the wrong type falls back to its default and does not refuse the note. Kinds
// match by exact case, so "Notebook" reads as doc, and numbers are not taken for booleans, so
// "pinned":1 stays false.
TEST(NoteRow, ReadsOptionalKeysLeniently) {
    const struct {
        const char* extra; // keys after the required ones
        NoteKind kind;
        bool pinned;
        // Fractions are cut toward zero (12.9 gives 12, -2.5 gives -2) and large values clamp to
        // the ends of qint64. 1e999 is beyond a double's range, and the count is then 0, not the
        // maximum.
        qint64 words;
        const char* title;
        // Null, a missing key and a value of another type all read as absent, so 5 is not turned
        // into the text "5".
        std::optional<QString> folderId;
        std::optional<double> deletedAt;
    } cases[] = {
        {"", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"kind":"notebook","pinned":true,"wordCount":7,"title":"T")", NoteKind::notebook, true, 7, "T",
         std::nullopt, std::nullopt},
        {R"(,"kind":"Notebook")", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"kind":"essay")", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"kind":1)", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"pinned":1)", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"pinned":"true")", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"wordCount":12.9)", NoteKind::doc, false, 12, "", std::nullopt, std::nullopt},
        {R"(,"wordCount":-2.5)", NoteKind::doc, false, -2, "", std::nullopt, std::nullopt},
        {R"(,"wordCount":"12")", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"wordCount":1e300)", NoteKind::doc, false, std::numeric_limits<qint64>::max(), "", std::nullopt,
         std::nullopt},
        {R"(,"wordCount":-1e300)", NoteKind::doc, false, std::numeric_limits<qint64>::min(), "", std::nullopt,
         std::nullopt},
        {R"(,"wordCount":1e999)", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"title":null,"folderId":null,"deletedAt":null)", NoteKind::doc, false, 0, "", std::nullopt,
         std::nullopt},
        {R"(,"folderId":5,"deletedAt":"x")", NoteKind::doc, false, 0, "", std::nullopt, std::nullopt},
        {R"(,"folderId":"f","deletedAt":9)", NoteKind::doc, false, 0, "", QString("f"), 9.0},
    };
    for (const auto& c : cases) {
        // With the extra keys ,"pinned":1 this gives
        // {"id":"n1","rank":"V","createdAt":1,"updatedAt":2,"pinned":1}. The extra part brings its
        // own leading comma, and an empty one leaves the required keys alone.
        const std::string text = std::string("{") + noteRequired + c.extra + "}";
        const auto note = noteFrom(text.c_str());
        // The fields below are read through the optional, so a refused note has to stop the test
        // here.
        ASSERT_TRUE(note) << text;
        EXPECT_EQ(note->kind, c.kind) << text;
        EXPECT_EQ(note->pinned, c.pinned) << text;
        EXPECT_EQ(note->wordCount, c.words) << text;
        EXPECT_EQ(note->title, QString(c.title)) << text;
        EXPECT_EQ(note->folderId, c.folderId) << text;
        EXPECT_EQ(note->deletedAt, c.deletedAt) << text;
    }
}

// Unlike the optional keys, a required one that is missing or of the wrong type refuses the whole
// row. The first two cases are valid JSON but not objects, which keeps them within what noteFrom
// accepts.
TEST(NoteRow, RefusesRowsWithoutTheRequiredKeys) {
    const char* refused[] = {
        R"([])",
        R"("n1")",
        R"({"rank":"V","createdAt":1,"updatedAt":2})",
        R"({"id":"n1","createdAt":1,"updatedAt":2})",
        R"({"id":"n1","rank":"V","updatedAt":2})",
        R"({"id":"n1","rank":"V","createdAt":1})",
        R"({"id":1,"rank":"V","createdAt":1,"updatedAt":2})",
        R"({"id":"n1","rank":null,"createdAt":1,"updatedAt":2})",
        R"({"id":"n1","rank":"V","createdAt":"1","updatedAt":2})",
    };
    for (const char* text : refused)
        EXPECT_FALSE(noteFrom(text)) << text;
}

// Folders follow the same split as notes: name is required along with the id, rank and times,
// while parent, color and deletion time may be absent.
TEST(FolderRow, WritesAndReads) {
    const Folder top{"f1", std::nullopt, "Work", "V", std::nullopt, 10, 20, std::nullopt};
    EXPECT_EQ(top.json().text().toStdString(),
              R"({"id":"f1","parentId":null,"name":"Work","rank":"V","color":null,"createdAt":10,)"
              R"("updatedAt":20,"deletedAt":null})");

    EXPECT_FALSE(
        folderFrom(R"({"id":"f1","rank":"V","createdAt":1,"updatedAt":2})")); // a folder needs its name
    // A required name of the wrong type refuses the folder, whereas the wrongly typed parent and
    // color in the next row merely read as absent.
    EXPECT_FALSE(folderFrom(R"({"id":"f1","name":3,"rank":"V","createdAt":1,"updatedAt":2})"));
    const auto odd = folderFrom(
        R"({"id":"f1","name":"N","rank":"V","createdAt":1,"updatedAt":2,"parentId":4,"color":false})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->parentId, std::nullopt);
    EXPECT_EQ(odd->color, std::nullopt);
    EXPECT_EQ(odd->deletedAt, std::nullopt);
}

// Covers the note both as a JSON value and through its text, since writing and parsing the text
// could lose something that the value alone keeps.
TEST(Rows, ReadingAWrittenRowGivesAnEqualRecord) {
    // The word count is 2^53, which a double holds exactly, so it must survive being a JSON
    // number. The title has a character outside ASCII, and the optional fields are filled so that
    // their values are compared too.
    const Note note{"n1", "f1", NoteKind::notebook, "T\xC3\xA9", "V", true,
                    "p",  "s",  9007199254740992LL, 1,           2,   3};
    EXPECT_EQ(Note::fromJSON(note.json()), note);
    EXPECT_EQ(Note::fromJSON(*JSON::parse(note.json().text())), note);
    const Folder folder{"f1", "f0", "Name", "k", "#ff0000", 5, 6, 7};
    EXPECT_EQ(Folder::fromJSON(*JSON::parse(folder.json().text())), folder);

    // Unknown keys are not kept.
    const auto read = noteFrom(R"({"id":"n1","rank":"V","createdAt":1,"updatedAt":2,"extra":true})");
    // Reading must succeed despite the extra key. Writing the note again then shows that the key
    // was dropped.
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->json().object()->find("extra"));
}

// Records are compared text by canonical equivalence, not by code units, and a difference in one
// field is enough to make them unequal.
TEST(Rows, EqualityIsCanonicalEquivalenceOverEveryField) {
    Note a{"n1", std::nullopt, NoteKind::doc, QString::fromUtf8("caf\xC3\xA9"), "V", false, "", "", 1, 1,
           2,    std::nullopt};
    Note b = a;
    // An e followed by the combining acute U+0301: five units against the four of the composed
    // form, yet the same text canonically.
    b.title = QString::fromUtf8("cafe\xCC\x81");
    EXPECT_EQ(a, b);
    b.folderId = "";
    EXPECT_NE(a, b); // absent is not the empty text
    // Starting again from a leaves a single differing field, so the inequality below can come from
    // nothing else.
    b = a;
    // Zero is a time that is present, so it must differ from an absent deletion time.
    b.deletedAt = 0;
    EXPECT_NE(a, b);
    b = a;
    b.wordCount = 2;
    EXPECT_NE(a, b);

    Folder f{"f1", std::nullopt, "N", "V", std::nullopt, 1, 2, std::nullopt};
    Folder g = f;
    g.color = "red";
    EXPECT_NE(f, g);
}

// The search text is held packed, and its bytes differ here: C3 A9 for the composed letter, 65 CC
// 81 for the decomposed one. A plain byte comparison would call these notes different, so equality
// has to look past the bytes.
TEST(Rows, SearchTextComparesAsTheOtherTexts) {
    Note a;
    a.id = "n1";
    a.rank = "V";
    a.searchText = QString::fromUtf8("caf\xC3\xA9 au lait");
    Note b = a;
    b.searchText = QString::fromUtf8("cafe\xCC\x81 au lait");
    EXPECT_EQ(a, b);
    // Without the accent it is another text: equivalence does not fold accents away.
    b.searchText = QStringLiteral("cafe au lait");
    EXPECT_NE(a, b);
}

// A row's fields are found as the object's own lookup finds them: by equal units first, by canonical
// equivalence when nothing is equal.
TEST(Rows, FieldsAreFoundAsTheObjectFindsThem) {
    // Two keys are stored in forms that no Latin-1 string can equal unit for unit, so they can be
    // found only by equivalence.
    const JSONObject object{{"id", "a"},
                            {QString::fromUtf8("cafe\xCC\x81"), "b"},
                            {QString(QChar(0x212A)), "c"}, // the Kelvin sign: equivalent to K
                            {"deletedAt", JSON()}};
    // The byte E9 is the composed letter in Latin-1, to be matched with the decomposed key. "Id"
    // and the empty text are keys the object does not hold, and "deletedAt" is present with a null
    // value, which is not the same as missing.
    for (const char* key : {"id", "caf\xE9", "K", "deletedAt", "missing", "Id", ""}) {
        const JSON* mine = object.find(QLatin1String(key));
        const JSON* theirs = object.find(QString::fromLatin1(key));
        // Pointers are compared, so both lookups must reach the very same entry or both give null.
        // Equal values in different entries would not do.
        EXPECT_EQ(mine, theirs) << key;
    }
    // The reader takes its keys as Latin-1 and has to find both stored forms in the same way.
    EXPECT_EQ(RowReader{object}.text("caf\xE9"), QStringLiteral("b"));
    EXPECT_EQ(RowReader{object}.text("K"), QStringLiteral("c"));
}

// Packing must be lossless even for text that is not valid UTF-16, such as a lone surrogate, which
// plain UTF-8 cannot carry.
TEST(PackedText, GivesBackEveryTextUnitForUnit) {
    // Together these two units make U+1F600. Packed one by one they take 3 + 3 = 6 bytes, not the
    // four of UTF-8, so the case with " smile" comes to 6 + 6 = 12.
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    const struct {
        QString text;
        qsizetype bytes; // one for ASCII, two below U+0800, three for the rest (each surrogate alone)
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("plain words\n and lines"), 22},
        {QString::fromUtf8("caf\xC3\xA9 na\xC3\xAFve \xC3\x9F"), 15},
        {QString::fromUtf8("\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"), 8},
        {QString::fromUtf8("\xE2\x80\xA6 \xE4\xB8\xAD\xE6\x96\x87"), 10},
        {QString::fromUtf8("\xF0\x9F\x98\x80 smile"), 12},
        {QString(high) + QStringLiteral("alone"), 8},
        {QStringLiteral("alone") + QString(low), 8},
        {QString(low) + QString(high), 6},
        {QString(QChar(u'\0')) + QStringLiteral("x") + QString(QChar(char16_t(0x7FF))) +
             QString(QChar(char16_t(0x800))) + QString(QChar(char16_t(0xFFFF))),
         10},
        {QString(4000, QChar(u'a')) + QString::fromUtf8("\xC3\xA9"), 4002},
        // Wider characters at every place of runs of ASCII long enough to be taken eight at a time.
        {QString::fromUtf8("abcdefghijklmnop\xC3\xA9"
                           "abcdefgh\xE4\xB8\xAD"
                           "abcdefghijklmn\xC3\xA9\xC3\xA9"
                           "abcdefg\xF0\x9F\x98\x80"
                           "abcdefghijklmnopq\xC3\xA9"
                           "a") +
             QString(QChar(char16_t(0x7FF))) + QString(QChar(char16_t(0x800))) +
             QString(QChar(char16_t(0xFFFF))) + QStringLiteral("abcdefgh"),
         16 + 2 + 8 + 3 + 14 + 4 + 7 + 6 + 17 + 2 + 1 + 2 + 3 + 3 + 8},
    };
    for (const auto& c : cases) {
        const PackedText packed(c.text);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(packed.bytes().size(), c.bytes);
        const QString back = packed.toString();
        EXPECT_EQ(back.size(), c.text.size());
        // Compared unit by unit, so a result that is merely equivalent would fail. Both ends are
        // passed, so texts of different lengths compare unequal without reading past either one.
        EXPECT_TRUE(std::equal(back.begin(), back.end(), c.text.begin(), c.text.end()));
        EXPECT_EQ(packed.isEmpty(), c.text.isEmpty());
        EXPECT_TRUE(packed == c.text);
        // Packing the unpacked text again must give an equal value.
        EXPECT_EQ(PackedText(packed.toString()), packed);
        // A text one unit shorter shares the whole beginning, which catches a comparison that
        // stops at the shorter length. The empty text has no shorter one to try.
        if (!c.text.isEmpty()) EXPECT_FALSE(packed == c.text.left(c.text.size() - 1));
    }
    // Made from UTF-8 text as a QString would be.
    EXPECT_TRUE(PackedText("caf\xC3\xA9") == QString::fromUtf8("caf\xC3\xA9"));
}

// Taking the bytes as they stand saves decoding, but is right only if decoding and packing would
// give the same bytes. Both answers are checked against that longer way.
TEST(PackedText, TakesUTF8AsItsPackedFormOnlyWhereTheyAgree) {
    const struct {
        const char* bytes;
        bool taken; // else the text packs to other bytes, and fromUtf8 must give nothing
    } cases[] = {
        {"", true},
        {"plain \x7F words", true},
        {"caf\xC3\xA9 \xC2\x80 \xDF\xBF", true}, // two bytes, lowest and highest
        {"\xE0\xA0\x80 \xE2\x80\xA6 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD",
         true},                                                        // three, around surrogates
        {"\xEF\xBF\xBF \xEF\xBF\xBE \xEF\xB7\x90 \xEF\xBB\xBF", true}, // noncharacters, byte-order mark
        {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", true},
        {"\xF0\x9F\x98\x80", false},         // four bytes: two surrogates of three bytes each when packed
        {"\xED\xA0\xBD\xED\xB8\x80", false}, // surrogates written as characters
        {"\xC0\xAF", false},                 // a longer form of ASCII
        {"\xE0\x9F\xBF", false},             // a longer form of a two-byte character
        {"\xC3", false},                     // cut off
        {"\xE2\x82", false},
        {"\xE2\x82(", false},
        {"\x80 stray", false},
        {"\xFF", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QByteArrayView bytes(c.bytes);
        const auto taken = PackedText::fromUtf8(bytes);
        EXPECT_EQ(taken.has_value(), c.taken);
        // The reference: Qt decodes the bytes, replacing what is malformed, and the result is
        // packed. A lone C3 becomes U+FFFD, packed as EF BF BD, which is why it may not be taken
        // as it stands.
        const PackedText packed(QString::fromUtf8(bytes));
        if (taken) {
            EXPECT_EQ(taken->bytes(), packed.bytes());
        } else {
            // A refusal must have been needed: if the packed bytes were the same, the quick way
            // was turned down for nothing.
            EXPECT_NE(QByteArrayView(packed.bytes()), bytes);
        }
    }
    // Every kind of character at every place of the blocks read sixteen bytes at a time, and a wrong byte
    // there.
    for (const char* wide :
         {"\xC3\xA9", "\xD9\x8A", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC3("}) {
        // Forty starting places move the character across the block edges at 16 and 32. With a
        // two-byte character at 15, its first byte ends one block and its second begins the next.
        for (int at = 0; at < 40; ++at) {
            // The second copy follows three letters later, so one block may hold both or split
            // either. The long tail keeps whole blocks coming after them.
            const QByteArray bytes =
                QByteArray(at, 'a') + wide + QByteArray(3, 'b') + wide + QByteArray(40, 'c');
            SCOPED_TRACE(bytes.toStdString());
            const auto taken = PackedText::fromUtf8(bytes);
            const PackedText packed(QString::fromUtf8(bytes));
            // The expected answer is computed, not listed: the bytes are taken exactly when
            // packing the decoded text reproduces them.
            EXPECT_EQ(taken.has_value(), packed.bytes() == bytes);
            if (taken) {
                EXPECT_EQ(taken->bytes(), packed.bytes());
            }
        }
    }
}

// Note::fromRow against the whole row widened and parsed, over rows of every shape; `quick` says whether the
// search text is taken as its bytes stand, so that the usual row keeps the fast way.
TEST(NoteRow, FromRowReadsEveryRowAsTheParsedText) {
    const std::string head =
        R"({"id":"n1","folderId":null,"kind":"doc","title":"T","rank":"V","pinned":true,)"
        R"("preview":"p\nq",)";
    const std::string tail = R"(,"wordCount":3,"createdAt":1.5,"updatedAt":2,"deletedAt":null})";
    // The value goes in raw, so a case brings its own quotes and may also close the value and add
    // further keys, as those that repeat "searchText" do.
    const auto with = [&](const std::string& searchText) {
        return head + R"("searchText":)" + searchText + tail;
    };
    // Six hundred nested arrays, put ahead of the search text in one row, which has to be passed
    // over to find it.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The literal holds NUL bytes inside its strings, so its length must come from sizeof, less
    // the closing NUL. Taken as a C string it would end after the id's first letter.
    static const char withNul[] =
        "{\"id\":\"n\0\",\"rank\":\"V\",\"searchText\":\"x\0y\",\"createdAt\":1,\"updatedAt\":2}";
    const struct {
        std::string row;
        // Concerns the search text alone. It may be true for a row that is not a note, such as the
        // one without an id.
        bool quick;
    } cases[] = {
        {with(R"("ta yopo jifet\u00f6ni")"), false},
        {with("\"ta yopo jifet\xC3\xB6ni \xD8\xB9\xD8\xB1 \xE4\xB8\xAD \xEF\xBF\xBF\""), true},
        {with(R"("")"), true},
        {" \n{ \"id\" : \"n1\" ,\t\"rank\":\"V\", \"searchText\" :\r \"words\" , "
         "\"createdAt\":1,\"updatedAt\":2 } ",
         true},
        // Escapes, and characters whose packed form is other bytes.
        {with(R"("line\nline \"quoted\" \\ \/")"), false},
        {with("\"smile \xF0\x9F\x98\x80\""), false},
        {with("\"\xED\xA0\xBD\xED\xB8\x80\""), false},
        {with("\"bad \xC3( \xFF\""), false},
        {with("\"cut \xE2\x82\""), false},
        {with("\"tab\there \x01\""), false},
        // Values of other kinds.
        {with("null"), false},
        {with("12"), false},
        {with(R"(["a"])"), false},
        {with(R"({"searchText":"inner"})"), false},
        // Keys: repeated, written otherwise, missing, elsewhere in the row.
        {with(R"("first","searchText":"second")"), false},
        {with(R"("first","search\u0054ext":"second")"), false},
        {head + R"("search\u0054ext":"escaped")" + tail, false},
        {head + R"("searchtext":"other case")" + tail, false},
        {with(R"("plain","caf\u00e9":1)"), false},
        {with("\"plain\",\"caf\xC3\xA9\":1"), false},
        {head + tail.substr(1, tail.size() - 2) + "}", false},
        {with(R"("outer","meta":{"searchText":"inner","a":["}",{"b":"]"}]})"), true},
        {R"({"id":"n1","rank":"V","preview":"\"searchText\":\"no\"","searchText":"yes","createdAt":1,"updatedAt":2})",
         true},
        // Rows that do not read, before the search text, in it and after it.
        {with(R"("x")") + " ,", true},
        {with(R"("x")").substr(0, 150), false},
        {with(R"("x")").substr(0, 109), false},
        {with(R"("x")").substr(0, 80), false},
        {R"({"id":"n1","rank":tru,"searchText":"x","createdAt":1,"updatedAt":2})", true},
        {R"({"id":"n1","rank":"V","searchText":"x""createdAt":1,"updatedAt":2})", false},
        {R"({"id":"n1" "rank":"V","searchText":"x","createdAt":1,"updatedAt":2})", false},
        {R"({"id":"n1","deep":)" + deep + R"(,"searchText":"x","rank":"V","createdAt":1,"updatedAt":2})",
         true},
        {"\xEF\xBB\xBF" + with(R"("x")"), false},
        {R"(["searchText","x"])", false},
        // Readable but not a note; and other bytes that do not decode, outside the search text.
        {R"({"searchText":"x","rank":"V","createdAt":1,"updatedAt":2})", true},
        {"{\"id\":\"n\xFF\xC3\",\"rank\":\"\xED\xA0\xBD\",\"searchText\":\"x\",\"createdAt\":1,\"updatedAt\":"
         "2}",
         true},
        {std::string(withNul, sizeof withNul - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Built with its length, since a row may contain NUL bytes.
        const QByteArrayView row(c.row.data(), qsizetype(c.row.size()));
        // Refusals count as well: where the parsed text gives no note, fromRow must give none.
        EXPECT_TRUE(identical(Note::fromRow(row), noteThroughText(row)));
        const auto span = NoteRow::searchText(row);
        // The span is half open, from its first byte up to but not including the last position.
        // When none is found, the condition stops before slicing the row.
        EXPECT_EQ(span && PackedText::fromUtf8(row.sliced(span->from, span->to - span->from)), c.quick);
    }
    // The fuzz target's seeds too, as CI replays them there.
    const QDir corpus(QStringLiteral(VELNA_SOURCE_DIR "/fuzz/corpus/note_row"));
    const QStringList seeds = corpus.entryList(QDir::Files);
    // A wrong path gives an empty list, and the loop below would then pass without having compared
    // anything.
    ASSERT_GE(seeds.size(), 10);
    for (const QString& name : seeds) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray row = file.readAll();
        EXPECT_TRUE(identical(Note::fromRow(row), noteThroughText(row))) << name.toStdString();
    }
    // The usual row does read, its search text as it was written.
    const std::string usual = with("\"ta yopo jifet\xC3\xB6ni\"");
    const auto note = Note::fromRow(QByteArrayView(usual.data(), qsizetype(usual.size())));
    // The comparisons above would also hold if both ways refused all rows. This one shows that an
    // ordinary row is really read.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->searchText.bytes(), "ta yopo jifet\xC3\xB6ni");
    EXPECT_EQ(note->title, "T");
}

// Converting a double outside the range of qint64 is undefined in C++, so large values have to be
// clamped and not simply cast. 9007199254740993 has no double of its own and is already
// 9007199254740992 when it arrives.
TEST(WholeNumber, TowardZeroClampedAndNonFiniteAbsent) {
    const struct {
        double x;
        std::optional<qint64> expected;
    } cases[] = {
        {12.9, 12},
        {-2.5, -2},
        {-0.0, 0},
        {9007199254740993.0, 9007199254740992LL},
        {9223372036854775807.0, std::numeric_limits<qint64>::max()}, // this double is 2^63
        {-9223372036854775808.0, std::numeric_limits<qint64>::min()},
        {-1e19, std::numeric_limits<qint64>::min()},
        {HUGE_VAL, std::nullopt},
        {-HUGE_VAL, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeNumber(c.x), c.expected) << c.x;
}

// The names are matched exactly. An unknown one gives nothing here, and it is reading a note that
// turns this into doc.
TEST(NoteKind, RawValues) {
    EXPECT_EQ(rawValue(NoteKind::doc), "doc");
    EXPECT_EQ(rawValue(NoteKind::notebook), "notebook");
    EXPECT_EQ(noteKindFromRaw("notebook"), NoteKind::notebook);
    EXPECT_EQ(noteKindFromRaw("doc"), NoteKind::doc);
    EXPECT_EQ(noteKindFromRaw("Doc"), std::nullopt);
    EXPECT_EQ(noteKindFromRaw(""), std::nullopt);
}

} // namespace
