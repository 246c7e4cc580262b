/*
 * Feeds JSON to InkManifest::fromJSON and checks which pages come out, then checks the background
 * lines and dots that pattern computes for a page. Reading is lenient below the top level: only a
 * missing or non-array "pages" rejects the whole manifest, while an unusable element is skipped
 * and an unusable field takes its default. Sizes and the page count are capped, and pattern guards
 * its own sizes again, because it can be called with numbers that never went through fromJSON.
 */
#include "InkManifest.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::optional<InkManifest> read(const char* text) {
    const std::optional<JSON> json = JSON::parse(QString::fromUtf8(text));
    // Reports text that is not JSON at all, so that a typo in a test cannot pass for a manifest
    // that was rightly refused.
    EXPECT_TRUE(json) << text;
    return json ? InkManifest::fromJSON(*json) : std::nullopt;
}

// The one page of {"pages":[{"id":"p", ...}]}.
InkManifest::Page onePage(const char* keys) {
    // The keys are spliced in right after the id, so a non-empty argument has to begin with a
    // comma.
    const QByteArray text = QByteArray(R"({"pages":[{"id":"p")") + keys + "}]}";
    const std::optional<InkManifest> m = read(text.constData());
    if (!m || m->pages.size() != 1) {
        // Records the failure and returns a default page, so the caller's table goes on to its
        // next row.
        ADD_FAILURE() << text.constData();
        return {};
    }
    return m->pages[0];
}

TEST(InkManifest, OnlyAnObjectWithAPagesArrayIsAManifest) {
    EXPECT_EQ(read(R"({"pages":[]})"), InkManifest{});
    EXPECT_EQ(read(R"({"pages":{}})"), std::nullopt);
    EXPECT_EQ(read(R"({})"), std::nullopt);
    EXPECT_EQ(read(R"([{"pages":[]}])"), std::nullopt);
    EXPECT_EQ(read(R"({"pages":null})"), std::nullopt);
    EXPECT_EQ(read(R"("pages")"), std::nullopt);
}

TEST(InkManifest, PageDefaultsAndSkippedElements) {
    InkManifest::Page expected;
    expected.id = "p1";
    EXPECT_EQ(read(R"({"pages":[{"id":"p1"}]})")->pages, QList<InkManifest::Page>{expected});
    EXPECT_EQ(expected.w, 595);
    EXPECT_EQ(expected.h, 842);
    EXPECT_EQ(expected.bg, "ruled");
    EXPECT_FALSE(expected.tone || expected.pdf || expected.hasInk);

    // Four elements are dropped: one whose id is a number, a string, a null and an object without
    // an id. The pages around them keep their order, and the unknown key "x" is ignored.
    const std::optional<InkManifest> m = read(
        R"({"pages":[{"id":"a"},{"id":7},"b",null,{"w":1},{"id":"c","bg":"grid","tone":"dark"}],"x":1})");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->pages.size(), 2);
    EXPECT_EQ(m->pages[0].id, "a");
    EXPECT_EQ(m->pages[1].id, "c");
    EXPECT_EQ(m->pages[1].bg, "grid");
    EXPECT_EQ(m->pages[1].tone, "dark");
}

TEST(InkManifest, FieldTable) {
    const struct {
        const char* keys;
        double w, h;
        const char* bg;
        std::optional<QString> tone;
        std::optional<InkManifest::Pdf> pdf;
        bool hasInk;
    } cases[] = {
        {R"(,"w":300,"h":400.5,"bg":"dot","tone":"#fbf6e9")", 300, 400.5, "dot", "#fbf6e9", {}, false},
        {R"(,"w":"300","h":null,"bg":3,"tone":false)", 595, 842, "ruled", {}, {}, false},
        {R"(,"bg":"blank")", 595, 842, "blank", {}, {}, false},
        // Sizes: an infinity falls back, anything else is kept within [1, 14400].
        {R"(,"w":1e400,"h":-1e400)", 595, 842, "ruled", {}, {}, false},
        {R"(,"w":1e9,"h":14400.5)", 14400, 14400, "ruled", {}, {}, false},
        {R"(,"w":-20,"h":0)", 1, 1, "ruled", {}, {}, false},
        {R"(,"w":0.25,"h":1)", 1, 1, "ruled", {}, {}, false},
        // Ink is any "chunk" value but null.
        {R"(,"chunk":null)", 595, 842, "ruled", {}, {}, false},
        {R"(,"chunk":"x")", 595, 842, "ruled", {}, {}, true},
        {R"(,"chunk":{})", 595, 842, "ruled", {}, {}, true},
        {R"(,"chunk":false)", 595, 842, "ruled", {}, {}, true},
        // PDF pages: the fraction is dropped; an index that is no page index means no PDF.
        {R"(,"pdf":{"index":2})", 595, 842, "ruled", {}, {}, false},
        {R"(,"pdf":"f")", 595, 842, "ruled", {}, {}, false},
        {R"(,"pdf":{"fileId":"f","index":2.7})", 595, 842, "ruled", {}, InkManifest::Pdf{"f", 2}, false},
        {R"(,"pdf":{"fileId":"f"})", 595, 842, "ruled", {}, InkManifest::Pdf{"f", 0}, false},
        {R"(,"pdf":{"fileId":"f","index":"3"})", 595, 842, "ruled", {}, InkManifest::Pdf{"f", 0}, false},
        {R"(,"pdf":{"fileId":"f","index":-0.5})", 595, 842, "ruled", {}, InkManifest::Pdf{"f", 0}, false},
        {R"(,"pdf":{"fileId":"f","index":1e9})",
         595,
         842,
         "ruled",
         {},
         InkManifest::Pdf{"f", 1'000'000'000},
         false},
        {R"(,"pdf":{"fileId":"f","index":-1})", 595, 842, "ruled", {}, {}, false},
        {R"(,"pdf":{"fileId":"f","index":1e10})", 595, 842, "ruled", {}, {}, false},
        {R"(,"pdf":{"fileId":"f","index":1e400})", 595, 842, "ruled", {}, {}, false},
        {R"(,"pdf":{"fileId":"f","index":-1e400})", 595, 842, "ruled", {}, {}, false},
    };
    // A missing or non-numeric PDF index counts as 0, and 2.7 becomes 2. -0.5 is still page 0, but
    // -1 drops the whole PDF reference, as does 1e10, which is more than a 32-bit int can hold.
    for (const auto& c : cases) {
        const InkManifest::Page p = onePage(c.keys);
        EXPECT_EQ(p.w, c.w) << c.keys;
        EXPECT_EQ(p.h, c.h) << c.keys;
        EXPECT_EQ(p.bg, c.bg) << c.keys;
        EXPECT_EQ(p.tone, c.tone) << c.keys;
        EXPECT_EQ(p.pdf, c.pdf) << c.keys;
        EXPECT_EQ(p.hasInk, c.hasInk) << c.keys;
    }
}

// JSON text cannot spell NaN, so the values are built directly. Comparisons with NaN are false, so
// limiting a size to its range would not catch it; it needs a check of its own.
TEST(InkManifest, NonFiniteSizesBuiltInMemory) {
    JSONObject page{{"id", "p"}, {"w", std::nan("")}, {"h", -HUGE_VAL}};
    page.set("pdf", JSON(JSONObject{{"fileId", "f"}, {"index", std::nan("")}}));
    const std::optional<InkManifest> m = InkManifest::fromJSON(JSONObject{{"pages", JSONArray{page}}});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pages[0].w, 595);
    EXPECT_EQ(m->pages[0].h, 842);
    EXPECT_EQ(m->pages[0].pdf, std::nullopt);
}

TEST(InkManifest, AtMostFiveThousandPages) {
    JSONArray pages;
    pages.append(JSON(7)); // skipped elements do not count
    for (int i = 0; i < 5'001; ++i)
        pages.append(JSONObject{{"id", QString::number(i)}});
    const std::optional<InkManifest> m = InkManifest::fromJSON(JSONObject{{"pages", pages}});
    ASSERT_TRUE(m);
    ASSERT_EQ(m->pages.size(), 5'000);
    // Ids run from "0" to "5000". The first 5,000 are kept, so the last is "4999"; had the skipped
    // number used up a place it would be "4998".
    EXPECT_EQ(m->pages.last().id, "4999");
}

TEST(InkManifestPattern, RulingGridDotsAndPlain) {
    // Lines are a flat list of x1, y1, x2, y2. Rules start at 56, step by 28 and stay below the
    // height less 14, here 828, which makes (812 - 56) / 28 + 1 = 28 of them, each inset by 28 at
    // both sides.
    const auto ruled = InkManifest::pattern("ruled", 595, 842);
    ASSERT_EQ(ruled.lines.size(), 28 * 4); // y = 56 ... 812, all below 828
    EXPECT_EQ(ruled.lines.mid(0, 4), (QList<double>{28, 56, 567, 56}));
    EXPECT_EQ(ruled.lines.mid(27 * 4), (QList<double>{28, 812, 567, 812}));
    EXPECT_TRUE(ruled.dots.isEmpty());

    EXPECT_TRUE(InkManifest::pattern("ruled", 595, 70).lines.isEmpty()); // 56 is not below 56
    EXPECT_EQ(InkManifest::pattern("ruled", 595, 70.5).lines.size(), 4);

    // Horizontal lines come first, at 28 and 56, then vertical ones at 28, 56 and 84. They span
    // the full page, and none lies on its edge.
    const auto grid = InkManifest::pattern("grid", 100, 60);
    EXPECT_EQ(grid.lines,
              (QList<double>{0, 28, 100, 28, 0, 56, 100, 56, 28, 0, 28, 60, 56, 0, 56, 60, 84, 0, 84, 60}));
    EXPECT_TRUE(grid.dots.isEmpty());

    const auto dots = InkManifest::pattern("dot", 60, 60);
    EXPECT_EQ(dots.dots, (QList<double>{28, 28, 56, 28, 28, 56, 56, 56}));
    EXPECT_TRUE(dots.lines.isEmpty());
    // The first dot column would be at 28, which is not below a width of 28, so the whole page
    // stays empty.
    EXPECT_TRUE(InkManifest::pattern("dot", 28, 600).dots.isEmpty());

    for (const char* plain : {"Ruled", "blank", "", "dots"}) {
        const auto p = InkManifest::pattern(plain, 595, 842);
        EXPECT_TRUE(p.lines.isEmpty() && p.dots.isEmpty()) << plain;
    }
}

TEST(InkManifestPattern, SizesOutsideAnyPage) {
    // Infinity, NaN and negative sizes draw nothing, while a huge finite size is cut to 14400.
    // Without that cut a loop stepping by 28 would stall, since adding 28 to a large enough double
    // leaves it unchanged.
    for (const auto& [w, h] : {std::pair{HUGE_VAL, 100.0}, {100.0, std::nan("")}, {-5.0, -5.0}}) {
        const auto p = InkManifest::pattern("grid", w, h);
        EXPECT_TRUE(p.lines.isEmpty() && p.dots.isEmpty()) << w << "x" << h;
    }
    // A size past the largest page is drawn as the largest page, never as an endless loop.
    EXPECT_EQ(InkManifest::pattern("grid", 1e300, 1e300).lines,
              InkManifest::pattern("grid", 14400, 14400).lines);
}

} // namespace
