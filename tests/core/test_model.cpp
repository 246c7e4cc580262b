#include "Model.h"
#include "RowFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

std::optional<Note> noteFrom(const char* text) {
    return Note::fromJSON(*JSON::parse(QString::fromUtf8(text)));
}
std::optional<Folder> folderFrom(const char* text) {
    return Folder::fromJSON(*JSON::parse(QString::fromUtf8(text)));
}

const char* const noteRequired = R"("id":"n1","rank":"V","createdAt":1,"updatedAt":2)";

TEST(NoteRow, WritesEveryKeyInFieldOrder) {
    const Note note{"n1", std::nullopt, NoteKind::doc, "Title",     "V", false, "pre", "search",
                    3,    1000,         2000,          std::nullopt};
    EXPECT_EQ(note.json().text().toStdString(),
              R"({"id":"n1","folderId":null,"kind":"doc","title":"Title","rank":"V","pinned":false,)"
              R"("preview":"pre","searchText":"search","wordCount":3,"createdAt":1000,"updatedAt":2000,)"
              R"("deletedAt":null})");

    const Note inFolder{"n2", "f1", NoteKind::notebook, "", "k", true, "", "", 0, 1.5, 2, 3};
    EXPECT_EQ(inFolder.json().text().toStdString(),
              R"({"id":"n2","folderId":"f1","kind":"notebook","title":"","rank":"k","pinned":true,)"
              R"("preview":"","searchText":"","wordCount":0,"createdAt":1.5,"updatedAt":2,"deletedAt":3})");
}

TEST(NoteRow, ReadsOptionalKeysLeniently) {
    const struct {
        const char* extra; // keys after the required ones
        NoteKind kind;
        bool pinned;
        qint64 words;
        const char* title;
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
        const std::string text = std::string("{") + noteRequired + c.extra + "}";
        const auto note = noteFrom(text.c_str());
        ASSERT_TRUE(note) << text;
        EXPECT_EQ(note->kind, c.kind) << text;
        EXPECT_EQ(note->pinned, c.pinned) << text;
        EXPECT_EQ(note->wordCount, c.words) << text;
        EXPECT_EQ(note->title, QString(c.title)) << text;
        EXPECT_EQ(note->folderId, c.folderId) << text;
        EXPECT_EQ(note->deletedAt, c.deletedAt) << text;
    }
}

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

TEST(FolderRow, WritesAndReads) {
    const Folder top{"f1", std::nullopt, "Work", "V", std::nullopt, 10, 20, std::nullopt};
    EXPECT_EQ(top.json().text().toStdString(),
              R"({"id":"f1","parentId":null,"name":"Work","rank":"V","color":null,"createdAt":10,)"
              R"("updatedAt":20,"deletedAt":null})");

    EXPECT_FALSE(
        folderFrom(R"({"id":"f1","rank":"V","createdAt":1,"updatedAt":2})")); // a folder needs its name
    EXPECT_FALSE(folderFrom(R"({"id":"f1","name":3,"rank":"V","createdAt":1,"updatedAt":2})"));
    const auto odd = folderFrom(
        R"({"id":"f1","name":"N","rank":"V","createdAt":1,"updatedAt":2,"parentId":4,"color":false})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->parentId, std::nullopt);
    EXPECT_EQ(odd->color, std::nullopt);
    EXPECT_EQ(odd->deletedAt, std::nullopt);
}

TEST(Rows, ReadingAWrittenRowGivesAnEqualRecord) {
    const Note note{"n1", "f1", NoteKind::notebook, "T\xC3\xA9", "V", true,
                    "p",  "s",  9007199254740992LL, 1,           2,   3};
    EXPECT_EQ(Note::fromJSON(note.json()), note);
    EXPECT_EQ(Note::fromJSON(*JSON::parse(note.json().text())), note);
    const Folder folder{"f1", "f0", "Name", "k", "#ff0000", 5, 6, 7};
    EXPECT_EQ(Folder::fromJSON(*JSON::parse(folder.json().text())), folder);

    // Unknown keys are not kept.
    const auto read = noteFrom(R"({"id":"n1","rank":"V","createdAt":1,"updatedAt":2,"extra":true})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->json().object()->find("extra"));
}

TEST(Rows, EqualityIsCanonicalEquivalenceOverEveryField) {
    Note a{"n1", std::nullopt, NoteKind::doc, QString::fromUtf8("caf\xC3\xA9"), "V", false, "", "", 1, 1,
           2,    std::nullopt};
    Note b = a;
    b.title = QString::fromUtf8("cafe\xCC\x81");
    EXPECT_EQ(a, b);
    b.folderId = "";
    EXPECT_NE(a, b); // absent is not the empty text
    b = a;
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

TEST(Rows, SearchTextComparesAsTheOtherTexts) {
    Note a;
    a.id = "n1";
    a.rank = "V";
    a.searchText = QString::fromUtf8("caf\xC3\xA9 au lait");
    Note b = a;
    b.searchText = QString::fromUtf8("cafe\xCC\x81 au lait");
    EXPECT_EQ(a, b);
    b.searchText = QStringLiteral("cafe au lait");
    EXPECT_NE(a, b);
}

// A row's fields are found as the object's own lookup finds them: by equal units first, by canonical
// equivalence when nothing is equal.
TEST(Rows, FieldsAreFoundAsTheObjectFindsThem) {
    const JSONObject object{{"id", "a"},
                            {QString::fromUtf8("cafe\xCC\x81"), "b"},
                            {QString(QChar(0x212A)), "c"}, // the Kelvin sign: equivalent to K
                            {"deletedAt", JSON()}};
    for (const char* key : {"id", "caf\xE9", "K", "deletedAt", "missing", "Id", ""}) {
        const JSON* mine = object.find(QLatin1String(key));
        const JSON* theirs = object.find(QString::fromLatin1(key));
        EXPECT_EQ(mine, theirs) << key;
    }
    EXPECT_EQ(RowReader{object}.text("caf\xE9"), QStringLiteral("b"));
    EXPECT_EQ(RowReader{object}.text("K"), QStringLiteral("c"));
}

TEST(PackedText, GivesBackEveryTextUnitForUnit) {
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
        EXPECT_TRUE(std::equal(back.begin(), back.end(), c.text.begin(), c.text.end()));
        EXPECT_EQ(packed.isEmpty(), c.text.isEmpty());
        EXPECT_TRUE(packed == c.text);
        EXPECT_EQ(PackedText(packed.toString()), packed);
        if (!c.text.isEmpty()) EXPECT_FALSE(packed == c.text.left(c.text.size() - 1));
    }
    // Made from UTF-8 text as a QString would be.
    EXPECT_TRUE(PackedText("caf\xC3\xA9") == QString::fromUtf8("caf\xC3\xA9"));
}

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

TEST(NoteKind, RawValues) {
    EXPECT_EQ(rawValue(NoteKind::doc), "doc");
    EXPECT_EQ(rawValue(NoteKind::notebook), "notebook");
    EXPECT_EQ(noteKindFromRaw("notebook"), NoteKind::notebook);
    EXPECT_EQ(noteKindFromRaw("doc"), NoteKind::doc);
    EXPECT_EQ(noteKindFromRaw("Doc"), std::nullopt);
    EXPECT_EQ(noteKindFromRaw(""), std::nullopt);
}

} // namespace
