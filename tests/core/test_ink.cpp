/*
 * Checks that an InkItem compares by case and payload, that stroke() is null for another case, and
 * how tool names convert.
 */
#include "Ink.h"

#include <gtest/gtest.h>

namespace {

// A point takes six floats of one flat list, so these twelve values give the count() of 2.
InkStroke stroke(const QString& id) {
    return {id,   7,
            1,    InkStroke::Tool::highlighter,
            true, "@blue",
            2.5,  0.4,
            99,   {1, 2, 0.5f, 0, 0, 0, 3, 4, 0.5f, 0, 0, 0}};
}

} // namespace

TEST(Ink, ItemsCompareCaseAndPayloadAndExposeIdAndOrder) {
    const InkItem s = stroke("a");
    const InkItem t = InkText{"b", 3, 0, 10, 20, 100, 40, "hello"};
    const InkItem tomb = InkTomb{"a", 7, 1};

    EXPECT_EQ(s, InkItem(stroke("a")));
    EXPECT_NE(s, InkItem(stroke("b")));
    EXPECT_NE(s, tomb); // same id and order, other case
    EXPECT_EQ(s.id(), "a");
    EXPECT_EQ(s.c(), 7);
    EXPECT_EQ(t.id(), "b");
    EXPECT_EQ(t.c(), 3);
    EXPECT_EQ(s.stroke()->count(), 2);
    EXPECT_EQ(t.text()->plain, "hello");
    EXPECT_EQ(t.stroke(), nullptr);
    EXPECT_EQ(tomb.kind(), InkItem::Kind::tomb);
}

TEST(Ink, ToolRawValues) {
    for (auto tool : {InkStroke::Tool::pen, InkStroke::Tool::highlighter, InkStroke::Tool::pencil})
        EXPECT_EQ(inkToolFromRaw(rawValue(tool)), tool);
    // An unknown name gives nullopt, unlike an unknown tool byte in a chunk, which decodes as pen.
    EXPECT_EQ(inkToolFromRaw("Pen"), std::nullopt);
    EXPECT_EQ(inkToolFromRaw("marker"), std::nullopt);
}
