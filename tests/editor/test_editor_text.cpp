// The editor's vocabulary and the conversion between the delta and the document it edits.
#include "Codec.h"
#include "EditorText.h"
#include "EditorVocabulary.h"
#include "NoteTextView.h"
#include "QtPrint.h"

#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// An unreadable file is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value. Text that does not parse gives a default JSON, so a caller has to check the
// type before it dereferences anything.
JSON fixture(const QString& name) {
    QFile file(QStringLiteral(VELNA_TEST_DATA "/editor/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return JSON::parse(QString::fromUtf8(file.readAll())).value_or(JSON());
}

// What the editor saves of a note it opened and nobody touched.
NativeDoc roundTrip(const NativeDoc& native) {
    // Goes through a whole view and not just EditorText, so whatever load does to the document
    // counts too.
    NoteTextView view;
    view.load(native);
    return view.native();
}

QString objectText(int count) {
    return QString(count, Codec::object);
}

} // namespace

TEST(EditorVocabulary, KindsAndKeys) {
    // The order matters: a kind's place in this list has to be its number in Kind, since the loop
    // compares int(*kind) with i. So title is 0 and heading1, at the end, is 14.
    const QStringList raws{"title",  "heading", "subheading", "h4",   "h5",   "h6", "body",    "bullet",
                           "number", "check",   "quote",      "mono", "rule", "x",  "heading1"};
    for (int i = 0; i < raws.size(); ++i) {
        const std::optional<Kind> kind = Kind::fromRawValue(raws[i]);
        ASSERT_TRUE(kind);
        EXPECT_EQ(int(*kind), i);
        EXPECT_EQ(kind->rawValue(), raws[i]);
    }
    // Matching is exact, capitals included, and an unknown name gives no kind. The fallback to
    // body happens later, in EditorText::kind.
    for (const char* other : {"Title", "", "Body", "paragraph"})
        EXPECT_FALSE(Kind::fromRawValue(QString(other))) << other;

    // The title line has a kind of its own and does not count as a heading.
    EXPECT_FALSE(Kind(Kind::title).isHeading());
    EXPECT_TRUE(Kind(Kind::heading1).isHeading());
    EXPECT_TRUE(Kind(Kind::h6).isHeading());
    for (Kind kind : {Kind::quote, Kind::mono, Kind::body})
        EXPECT_FALSE(kind.isHeading() || kind.isList() || kind.isObject()) << kind.rawValue().toStdString();
    EXPECT_TRUE(Kind(Kind::check).isList());
    EXPECT_TRUE(Kind(Kind::x).isObject() && Kind(Kind::rule).isObject());

    // The five block keys come first and the nine inline keys after them, which makes fourteen.
    EXPECT_EQ(Keys::all().size(), 14);
    EXPECT_EQ(Keys::all().first(), "k");
    EXPECT_EQ(Keys::all().last(), "io");
    EXPECT_EQ(Keys::block(), QStringList({"k", "n", "c", "pa", "x"}));
    EXPECT_EQ(Keys::inlines(), QStringList({"b", "i", "u", "s", "l", "f", "h", "pm", "io"}));
    EXPECT_EQ(Keys::property(u"pm"), Prop::marks);
    EXPECT_EQ(Keys::property(u"zz"), -1);
}

TEST(EditorVocabulary, KindAndDepthOfAttributes) {
    EXPECT_EQ(EditorText::kind(DeltaAttrs{{"k", "heading1"}}), Kind::heading1);
    // An unknown name, a value that is not a string and a missing key all fall back to body.
    EXPECT_EQ(EditorText::kind(DeltaAttrs{{"k", "Title"}}), Kind::body);
    EXPECT_EQ(EditorText::kind(DeltaAttrs{{"k", 3.0}}), Kind::body);
    EXPECT_EQ(EditorText::kind(DeltaAttrs{}), Kind::body);
    EXPECT_EQ(EditorText::indent(DeltaAttrs{{"n", 2.0}}), 2);
    // A string is not read as a number, so it gives depth 0. A fraction is cut off, not rounded:
    // 2.7 gives 2.
    EXPECT_EQ(EditorText::indent(DeltaAttrs{{"n", "2"}}), 0);
    EXPECT_EQ(EditorText::indent(DeltaAttrs{{"n", 2.7}}), 2);
    EXPECT_EQ(EditorText::indent(DeltaAttrs{}), 0);
}

// Opening a note in the editor and saving it unchanged gives what the codec alone gives: the canonical form
// of the stored body, document attributes included.
TEST(EditorText, RoundTripOfFixtureDocuments) {
    const JSON cases = fixture("roundtrip.json");
    // Stops the test if the fixture did not hold an array, because the loop dereferences this
    // pointer.
    ASSERT_TRUE(cases.arrayPtr());
    for (const JSON& entry : *cases.arrayPtr()) {
        const QString name = *(*entry.objectPtr())["name"]->stringPtr();
        const QString title = *(*entry.objectPtr())["title"]->stringPtr();
        const std::optional<JSON> body = (*entry.objectPtr())["body"];
        const NativeDoc native = Codec::noteToNative(title, body);
        // Both sides go through the same conversion back to a note, so a difference between them
        // comes from the editor and not from the codec's own tidying.
        const Codec::NoteParts alone = Codec::nativeToNote(native);
        const Codec::NoteParts edited = Codec::nativeToNote(roundTrip(native));
        EXPECT_EQ(edited.title, alone.title) << name.toStdString();
        EXPECT_EQ(edited.body.text().toStdString(), alone.body.text().toStdString()) << name.toStdString();
    }
}

TEST(EditorText, AtomsAreOneObjectCharacterAndSaveTheirLabels) {
    const QString ann = JSON(JSONObject{{"type", "mention"}, {"attrs", JSONObject{{"label", "Ann"}}}}).text();
    const QString bo = JSON(JSONObject{{"type", "mention"}, {"attrs", JSONObject{{"label", "Bo"}}}}).text();
    // Two equal mentions in a row and a bold third one: the document has to hold three object
    // characters after "Hi ", one for each label.
    const NativeDoc native{{DeltaOp("Hi "), DeltaOp("Ann", {{"io", ann}}), DeltaOp("Ann", {{"io", ann}}),
                            DeltaOp("Bo", {{"io", bo}, {"b", true}}), DeltaOp("\n")},
                           std::nullopt};
    const auto document = EditorText::document(native, ThemeID::paper);
    EXPECT_EQ(document->firstBlock().text(), "Hi " + objectText(3));
    const QList<DeltaOp> ops = EditorText::ops(*document);
    ASSERT_EQ(ops.size(), 4);
    // The two atoms have the same keys, so saving merges them into one op. Its text is the label
    // twice, which still tells how many atoms there were.
    EXPECT_EQ(ops[1], DeltaOp("AnnAnn", {{"io", ann}}));
    EXPECT_EQ(ops[2], DeltaOp("Bo", {{"io", bo}, {"b", true}}));

    // A group whose text is not the label repeated is one atom, as the codec counts it.
    const auto odd = EditorText::document(
        NativeDoc{{DeltaOp("Anx", {{"io", ann}}), DeltaOp("\n")}, std::nullopt}, ThemeID::paper);
    EXPECT_EQ(odd->firstBlock().text(), objectText(1));
}

TEST(EditorText, ObjectParagraphsAreOneObjectCharacter) {
    const NativeDoc native{{DeltaOp(objectText(1), {{"k", "rule"}}), DeltaOp("\n", {{"k", "rule"}}),
                            DeltaOp("stray", {{"k", "x"}, {"x", "{\"type\":\"table\"}"}}),
                            DeltaOp("\n", {{"k", "x"}, {"x", "{\"type\":\"table\"}"}})},
                           std::nullopt};
    const auto document = EditorText::document(native, ThemeID::paper);
    ASSERT_EQ(document->blockCount(), 2);
    EXPECT_EQ(document->firstBlock().text(), objectText(1));
    EXPECT_EQ(document->lastBlock().text(), objectText(1));
    // An object's character and its line end carry the same keys and so become one op. The text
    // "stray" is gone, as the block's kind decides what the paragraph holds.
    EXPECT_EQ(EditorText::ops(*document),
              QList<DeltaOp>({DeltaOp(objectText(1) + "\n", {{"k", "rule"}}),
                              DeltaOp(objectText(1) + "\n", {{"k", "x"}, {"x", "{\"type\":\"table\"}"}})}));
}

TEST(EditorText, OpsDropEmptyValuesAndMergeEqualNeighbours) {
    // A QTextDocument has one block even when empty. That block must not be saved as a line.
    EXPECT_TRUE(EditorText::ops(*EditorText::document(NativeDoc(), ThemeID::paper)).isEmpty());

    const NativeDoc native{
        {DeltaOp("a", {{"b", false}, {"l", ""}, {"f", 0.0}}), DeltaOp("\n", {{"k", "body"}, {"n", 0.0}}),
         DeltaOp("one\ntwo\n", {{"k", "bullet"}, {"n", 1.0}}),
         DeltaOp("title", {{"k", "title"}, {"pa", "{\"T\":1}"}}),
         DeltaOp("\n", {{"k", "title"}, {"pa", "{\"T\":1}"}}), DeltaOp("x", {{"zz", true}}), DeltaOp("\n")},
        std::nullopt};
    const QList<DeltaOp> ops = EditorText::ops(*EditorText::document(native, ThemeID::paper));
    // The keys b, l, k and n vanish because their values say nothing beyond the default, and zz
    // because it is unknown, while a size of 0 under f stays. Without zz, "x" and its line end
    // have equal keys and merge. The "a" keeps f, which its line end lacks, so those two stay
    // apart.
    EXPECT_EQ(ops,
              QList<DeltaOp>({DeltaOp("a", {{"f", 0.0}}), DeltaOp("\n"),
                              DeltaOp("one\ntwo\n", {{"k", "bullet"}, {"n", 1.0}}),
                              DeltaOp("title\n", {{"k", "title"}, {"pa", "{\"T\":1}"}}), DeltaOp("x\n")}));
}

TEST(EditorText, TextAfterTheLastLineEndKeepsItsKeys) {
    const NativeDoc native{{DeltaOp("a\n"), DeltaOp("tail", {{"k", "quote"}, {"b", true}})}, std::nullopt};
    const QList<DeltaOp> ops = EditorText::ops(*EditorText::document(native, ThemeID::paper));
    // Saving adds the missing line end as an op of its own: it takes the block key k from the tail
    // but not the inline key b.
    EXPECT_EQ(ops, QList<DeltaOp>({DeltaOp("a\n"), DeltaOp("tail", {{"k", "quote"}, {"b", true}}),
                                   DeltaOp("\n", {{"k", "quote"}})}));
}
