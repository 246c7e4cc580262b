// The notebook page and its page drawing: what the page shows signed in and out, with and without a page
// list, its sizes, and the drawing itself probed pixel by pixel (tones, ruling or PDF page, strokes on light
// and dark paper).
#include "AppFixture.h"
#include "AuthClient.h"
#include "Browser.h"
#include "BuildSettings.h"
#include "Fonts.h"
#include "InkChunkWriter.h"
#include "InkPageColumn.h"
#include "InkPageView.h"
#include "Kit.h"
#include "LocalServer.h"
#include "NotebookPage.h"
#include "QtPrint.h"
#include "SecretStore.h"
#include "ServerDemo.h"
#include "ServerInk.h"
#include "Shell.h"
#include "TestPdf.h"
#include "Themed.h"
#include "Workspace.h"

#include <QJsonDocument>
#include <QPainter>
#include <QPdfDocument>
#include <QScrollBar>
#include <QTest>

using LocalServer::InkModule;

namespace {

InkStroke strokeOf(std::initializer_list<std::array<float, 3>> points, const QString& color = "@ink",
                   double width = 2, InkStroke::Tool tool = InkStroke::Tool::pen) {
    InkStroke s;
    s.id = "s";
    s.color = color;
    s.width = width;
    s.tool = tool;
    for (const auto& [x, y, pressure] : points)
        s.pts << x << y << pressure << 0 << 0 << 0;
    return s;
}

QRgb at(const QImage& image, double x, double y) {
    return image.pixel(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio())) | 0xFF000000u;
}

// How many pixels down a column at x are not the paper.
int inkedRun(const QImage& image, int x, QRgb paper) {
    int run = 0;
    for (int y = 0; y < image.height(); ++y)
        run += (image.pixel(x, y) | 0xFF000000u) != paper;
    return run;
}

InkManifest::Page pageOf(const QString& bg = "ruled", const std::optional<QString>& tone = std::nullopt) {
    InkManifest::Page page;
    page.id = "p";
    page.w = 200;
    page.h = 100;
    page.bg = bg;
    page.tone = tone;
    return page;
}

QImage drawn(const InkPageView& view, const Tokens& tokens = {}, double width = 200) {
    const double height = InkPageLayout::viewHeight(width, view.page.w, view.page.h);
    return view.render(QSizeF(width, height), 1, InkPageView::paper(view.page, tokens), QFont());
}

} // namespace

// Pages of a shared manifest shaped to cost the most memory, at twice the pixels, more of them in flight than
// the budget holds: the images kept and the drawings under way never pass it, each image stays within its
// bound, and as many pages are drawn as fit.
TEST(InkPageImagesBudget, HostilePagesAtTwiceThePixelsStayWithinTheBudget) {
    InkPageImages images;
    // Ten pages, each as large as one image may be: eight fit.
    const std::pair<double, double> shapes[] = {{100, 14400}, {1, 14400}};
    QList<std::pair<InkPageImages::Key, InkPageView>> jobs;
    for (int i = 0; i < 10; ++i) {
        InkPageView view;
        view.page.id = QString("p%1").arg(i);
        std::tie(view.page.w, view.page.h) = shapes[i % std::size(shapes)];
        view.page.bg = i % 2 ? "dot" : "ruled";
        view.items = {InkItem(strokeOf({{0, 0, 1}, {100, 14400, 1}}))};
        const QSizeF size(880, InkPageLayout::viewHeight(880, view.page.w, view.page.h));
        const double ratio = InkPageLayout::imageRatio(size, 2);
        jobs.append({InkPageImages::Key{view.page.id,
                                        view.page.bg,
                                        view.page.w,
                                        view.page.h,
                                        0,
                                        0,
                                        0,
                                        InkPageLayout::imagePixels(size, ratio),
                                        ratio,
                                        {0xFFFFFF, false}},
                     view});
    }
    QSet<InkPageImages::Key> all;
    for (const auto& job : jobs)
        all.insert(job.first);
    images.want(all);
    qint64 most = 0;
    const auto check = [&] {
        most = std::max(most, images.bytes() + images.reserved());
        EXPECT_LE(images.bytes() + images.reserved(), InkPageImages::memoryLimit);
    };
    QObject::connect(&images, &InkPageImages::ready, check);
    for (const auto& [key, view] : jobs) {
        images.request(key, view, QSizeF(key.pixels) / key.pixelRatio, QFont(), true);
        check();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return images.waiting() == 0; }, 60'000));
    EXPECT_GT(most, InkPageImages::memoryLimit * 7 / 8);
    EXPECT_EQ(images.count(), 8);
    for (const auto& [key, view] : jobs)
        if (const QImage* image = images.find(key)) {
            EXPECT_LE(image->sizeInBytes(), InkPageLayout::maxImagePixels * 4);
            EXPECT_EQ(image->size(), key.pixels);
        }
}

TEST(InkPageDrawing, PaperFollowsTheToneElseTheTheme) {
    const Tokens paper{ThemeID::paper}, ink{ThemeID::ink};
    const struct {
        std::optional<QString> tone;
        Tokens tokens;
        QRgb color;
    } cases[] = {
        {"dark", paper, 0xFF1C1B19},     {"white", ink, 0xFFFFFFFF},   {"#ffffff", ink, 0xFFFFFFFF},
        {"#000000", paper, 0xFF000000},  {"#fff", paper, 0xFF000FFF},  {"blue", paper, 0xFF000000 | 0xFFFEFB},
        {std::nullopt, ink, 0xFF1E1C18}, {"sepia", paper, 0xFFEFE0C0},
    };
    for (const auto& c : cases) {
        InkPageView view;
        view.page = pageOf("blank", c.tone);
        const QImage image = drawn(view, c.tokens);
        EXPECT_EQ(at(image, 100, 50), c.color) << c.tone.value_or("(none)").toStdString();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // outside the rounded corner
    }
}

TEST(InkPageDrawing, RulingOrThePdfPageNeverBoth) {
    InkPageView ruled;
    ruled.page = pageOf("ruled", "white");
    ruled.page.h = 200;
    // The first line lies at y 56 (page points); at width 200 a point is a pixel.
    const QImage lines = drawn(ruled);
    EXPECT_NE(at(lines, 100, 56), 0xFFFFFFFFu);
    EXPECT_EQ(at(lines, 100, 70), 0xFFFFFFFFu);
    EXPECT_EQ(at(lines, 10, 56), 0xFFFFFFFFu); // lines start 28 in

    const QByteArray pdf = TestPdf::make({QColor(0, 0, 255), QColor(0, 200, 0)}, QSizeF(300, 150));
    auto document = std::make_shared<QPdfDocument>();
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    document->load(&buffer);
    ASSERT_EQ(document->pageCount(), 2);
    InkPageView behind = ruled;
    behind.pdf = document;
    behind.page.pdf = InkManifest::Pdf{"f", 1};
    const QImage second = drawn(behind);
    // The second PDF page fills the page, stretched, and no line is drawn over it.
    for (const auto& [x, y] : {std::pair{100.0, 56.0}, {10.0, 10.0}, {190.0, 190.0}})
        EXPECT_EQ(at(second, x, y), 0xFF00C800) << x << "," << y;

    behind.page.pdf->index = 2; // beyond its pages: the ruling instead
    EXPECT_EQ(drawn(behind), lines);
}

TEST(InkPageDrawing, StrokesTakeThePagesInkAndWidths) {
    InkPageView light, dark;
    light.page = pageOf("blank", "white");
    dark.page = pageOf("blank", "dark");
    // "@ink" is near-black on light paper and near-white on dark paper.
    light.items = dark.items = {strokeOf({{20, 50, 1}, {180, 50, 1}}, "@ink", 4)};
    EXPECT_EQ(at(drawn(light), 100, 50), 0xFF1A1712);
    EXPECT_EQ(at(drawn(dark), 100, 50), 0xFFF2EFE8);

    // Two points of pressure 0: one piece 0.45 x width x k wide, from the first point to the second.
    InkPageView thin;
    thin.page = pageOf("blank", "white");
    thin.items = {strokeOf({{20, 50, 0}, {180, 50, 0}}, "#000000", 40)};
    const QImage t = drawn(thin);
    EXPECT_NEAR(inkedRun(t, 100, 0xFFFFFFFF), 18, 1);
    EXPECT_NE(at(t, 185, 50), 0xFFFFFFFFu); // a round end past the last point
    EXPECT_EQ(at(t, 195, 50), 0xFFFFFFFFu);

    // One point of pressure 1 and width 2 at k 1 is a dot 3 across.
    InkPageView dot;
    dot.page = pageOf("blank", "white");
    dot.items = {strokeOf({{100, 50, 1}}, "#000000", 20)}; // 30 across, to count pixels
    EXPECT_NEAR(inkedRun(drawn(dot), 100, 0xFFFFFFFF), 30, 1);

    // A stroke wholly far outside the page is not drawn; a text box is, in the page's text colour.
    InkPageView far = light;
    far.items = {strokeOf({{-5000, 50, 1}, {-4000, 50, 1}})};
    EXPECT_EQ(drawn(far), drawn(InkPageView{light.page, {}, {}}));
    InkText box;
    box.id = "t";
    box.x = 10;
    box.y = 10;
    box.w = 180;
    box.h = 40;
    box.plain = QString(40, QChar(0x2588)); // full blocks: solid ink
    dark.items = {box};
    const QImage text = drawn(dark);
    bool light_ = false;
    for (int x = 10; x < 190 && !light_; ++x)
        light_ = at(text, x, 20) == 0xFFF2EFE8;
    EXPECT_TRUE(light_);
}

TEST(InkPageDrawing, AMultiplyingHighlighterDarkensOnlyLightPaper) {
    const auto page = [](const QString& tone) {
        InkPageView view;
        view.page = pageOf("blank", tone);
        InkStroke under = strokeOf({{40, 50, 1}, {160, 50, 1}}, "#3366cc", 10);
        InkStroke marker =
            strokeOf({{100, 20, 1}, {100, 80, 1}}, "@hl-yellow", 20, InkStroke::Tool::highlighter);
        marker.multiply = true;
        view.items = {under, marker};
        return drawn(view);
    };
    // Over the blue line, yellow multiplied keeps the line dark; drawn normally it would cover it in yellow.
    const QRgb crossing = at(page("white"), 100, 50);
    EXPECT_LT(qBlue(crossing), 0x20);
    EXPECT_LT(qRed(crossing), 0x60);
    const QRgb onDark = at(page("dark"), 100, 50);
    EXPECT_EQ(onDark, 0xFFFFD60A);
}

TEST(InkPageDrawing, APenStrokeIsOneOutlineSoItsOverlapsBlendOnce) {
    InkPageView view;
    view.page = pageOf("blank", "white");
    // Back and forth over itself at half opacity.
    InkStroke s = strokeOf({{20, 50, 1}, {180, 50, 1}, {20, 52, 1}, {180, 54, 1}}, "#000000", 8);
    s.opacity = 0.5;
    view.items = {s};
    const QImage image = drawn(view);
    EXPECT_NEAR(qRed(at(image, 100, 52)), 128, 3);
    EXPECT_EQ(InkPageView::penOutline(s, 1).fillRule(), Qt::WindingFill);
}

namespace {

class NotebookPageTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        app->account().useServer(Browser::endpoints(server), std::make_shared<MemorySecretStore>());
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
        book.id = "0b1c2d3e-0000-4000-8000-000000000001";
        book.kind = NoteKind::notebook;
        book.title = "Week 3";
        book.rank = "0";
        book.updatedAt = 1000;
        store->put(book, std::nullopt, std::nullopt, false);
        library->reload(false);
    }
    void TearDown() override {
        Workspace::setOpener({});
        AppFixture::TearDown();
    }
    void signIn() {
        Net::Session session;
        app->account().setPerson(
            app->account().auth()->signIn(Browser::ticket(server, "ada@example.com"), session));
        user = server.run([](LocalServer::State& s) { return s.userByEmail("ada@example.com")->id; });
    }
    void setBody(const QString& json, double updatedAt) {
        store->adopt(book.id, json, 1);
        book.updatedAt = updatedAt;
        store->put(book, std::nullopt, std::nullopt, false);
        library->reload(false);
    }
    // The page in a themed window of that size.
    NotebookPage& show(QSize size = {1200, 800}) {
        page = new NotebookPage(*app, *library->note(book.id));
        window = std::make_unique<Themed>(*app, page);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *page;
    }
    int callsOf(const QString& function) const {
        int count = 0;
        for (const LocalServer::Logged& r : server.log())
            count += r.function == function;
        return count;
    }

    LocalServer::InProcess server;
    QString user;
    Note book;
    NotebookPage* page = nullptr;
    std::unique_ptr<Themed> window;
    QList<QUrl> opened;
};

const QString twoPages = R"({"pages":[{"id":"p1","bg":"ruled"},{"id":"p2","bg":"dot","tone":"dark"}]})";

} // namespace

TEST_F(NotebookPageTest, SignedOutShowsTheNoticeAndBlankPagesWithoutLoading) {
    setBody(twoPages, 2000);
    book.title.clear();
    store->put(book, std::nullopt, std::nullopt, false);
    library->reload(false);
    NotebookPage& p = show();
    EXPECT_EQ(p.shownTexts(), (QStringList{"Untitled",
                                           "Handwriting is read-only on this computer for now. Write in this "
                                           "notebook on iPad or " VELNA_WEB_HOST ".",
                                           "Sign in to see this notebook's handwriting."}));
    EXPECT_EQ(p.pages()->pages().size(), 2);
    EXPECT_FALSE(p.spinner()->isVisible());
    EXPECT_TRUE(server.log().isEmpty());

    p.webButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://" VELNA_WEB_HOST "/workspace/n/" + book.id);
}

TEST_F(NotebookPageTest, WithoutAPageListItSaysSoAndAsksNothing) {
    signIn();
    server.clearLog();
    NotebookPage& p = show();
    EXPECT_EQ(p.shownTexts().last(), "This notebook has not reached this computer yet.");
    EXPECT_FALSE(p.pages()->isVisible());
    setBody("not json", 3000);
    EXPECT_EQ(p.shownTexts().last(), "This notebook has not reached this computer yet.");
    setBody(R"({"pages":{}})", 4000);
    EXPECT_EQ(p.shownTexts().last(), "This notebook has not reached this computer yet.");
    QTest::qWait(50);
    EXPECT_EQ(callsOf("ink:since"), 0);
}

TEST_F(NotebookPageTest, PagesTakeTheWidthGivenUpTo880) {
    setBody(R"({"pages":[{"id":"a","w":595,"h":842},{"id":"b","w":0,"h":2}]})", 2000);
    NotebookPage& p = show({1400, 800});
    QTest::qWait(20);
    EXPECT_EQ(p.pages()->pageRect(0).width(), 880);
    EXPECT_NEAR(p.pages()->pageRect(0).height(), 880 * 842 / 595.0, 0.01);
    EXPECT_EQ(p.pages()->pageRect(1).height(), 880 * 2); // a page narrower than a point counts as one point
    // The window leaving 600 for the page's view gives pages 496 wide.
    window->resize(window->width() - p.viewport()->width() + 600, 800);
    QTest::qWait(20);
    EXPECT_EQ(p.pages()->pageRect(0).width(), 496);
    EXPECT_NEAR(p.pages()->pageRect(0).height(), 701.9, 0.05);
}

TEST_F(NotebookPageTest, SignedInItLoadsTheInkAndDrawsItAndLoadsAgainWhenTheNoteChanges) {
    signIn();
    InkChunk::Stroke line;
    line.id = "line";
    line.width = 32 * 12;
    line.points = {{32 * 100, 32 * 300, 255, 0, 0, 0}, {32 * 400, 0, 255, 0, 0, 8}};
    const QByteArray chunk = InkChunk::chunk({InkChunk::stroke(line)});
    server.run(
        [&](LocalServer::State& s) { return s.module<InkModule>()->putInk(user, book.id, "p1", chunk); });
    setBody(twoPages, 2000);

    NotebookPage& p = show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !p.model().loading() && p.model().ink().contains("p1"); }, 20'000));
    InkPageColumn& column = *p.pages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return column.images().find(column.key(0)) != nullptr; }, 20'000));
    EXPECT_EQ(p.shownTexts().size(), 2); // title and notice: signed in, nothing went wrong
    // The stroke runs across the middle of the first page: ink where the paper would be.
    const QRectF first = column.pageRect(0);
    const double k = first.width() / 595;
    const QImage grabbed = column.grab(first.toAlignedRect()).toImage();
    const QRgb middle =
        grabbed.pixel(int(250 * k * grabbed.devicePixelRatio()), int(300 * k * grabbed.devicePixelRatio()));
    EXPECT_LT(qRed(middle), 0x40);
    EXPECT_EQ(callsOf("ink:since"), 1);

    // A sync brings a new page list: the page reads it and loads again.
    setBody(R"({"pages":[{"id":"p1"}]})", 5000);
    EXPECT_EQ(p.pages()->pages().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return callsOf("ink:since") == 2 && !p.model().loading(); }, 20'000));
    // Other changes of the library leave it be.
    library->newNote(std::nullopt, "elsewhere");
    QTest::qWait(50);
    EXPECT_EQ(callsOf("ink:since"), 2);
}

TEST_F(NotebookPageTest, AFailedLoadShowsItsSentenceAndTheShellShowsNotebooksWithThisPage) {
    signIn();
    setBody(twoPages, 2000);
    server.addFault(LocalServer::Fault::make(LocalServer::Fault::Kind::dropBefore, "api/query", -1));
    NotebookPage& p = show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.model().loading() && p.model().problem(); }, 20'000));
    EXPECT_EQ(p.shownTexts().last(), "You are offline. Connect to the internet and try again.");

    // The note's page is this one, whether the sheet shows it directly or inside the note page.
    const auto notebookIn = [](QWidget* page) {
        NotebookPage* found = qobject_cast<NotebookPage*>(page);
        return found ? found : page ? page->findChild<NotebookPage*>() : nullptr;
    };
    Sheet sheet(*app);
    app->router().go(Route::note(book.id));
    NotebookPage* shown = notebookIn(sheet.page());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->note().id, book.id);
    const Note doc = library->newNote(std::nullopt, "text").value();
    app->router().go(Route::note(doc.id));
    EXPECT_FALSE(notebookIn(sheet.page()));
}

TEST_F(NotebookPageTest, TheDemoNotebookArrivesWithTheFirstSyncAndShowsItsInkTextBoxesAndPdfPage) {
    signIn();
    const LocalServer::Demo::Notebook demo =
        server.run([this](LocalServer::State& s) { return LocalServer::Demo::seed(s, user, 1000); });
    app->account().attach(*library);
    bool synced = false;
    app->account().syncNow([&synced] { synced = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced; }, 30'000));
    const std::optional<Note> note = library->note(demo.row.value("id").toString());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->kind, NoteKind::notebook);
    EXPECT_EQ(note->title, "Demo notebook");
    ASSERT_TRUE(store->body(note->id));
    EXPECT_EQ(store->body(note->id)->json, demo.manifest);
    book = *note;

    NotebookPage& p = show({1280, 900});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.model().loading(); }, 30'000));
    EXPECT_EQ(p.model().problem(), std::nullopt);
    ASSERT_EQ(p.pages()->pages().size(), 3);
    EXPECT_EQ(p.model().ink().size(), 3);
    EXPECT_EQ(p.model().pdfs().size(), 1);
    int strokes = 0, texts = 0;
    for (const QList<InkItem>& items : p.model().ink())
        for (const InkItem& item : items) {
            strokes += item.kind() == InkItem::Kind::stroke;
            texts += item.kind() == InkItem::Kind::text;
        }
    EXPECT_GT(strokes, 40);
    EXPECT_EQ(texts, 4);
    EXPECT_TRUE(p.pages()->view(2).hasPdfPage());
    // The first page drawn with its writing: beside the same page without its items, ink shows.
    InkPageColumn& column = *p.pages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return column.images().find(column.key(0)) != nullptr; }, 20'000));
    const QImage drawnPage = *column.images().find(column.key(0));
    InkPageView paperOnly = column.view(0);
    paperOnly.items.clear();
    const QImage blank = paperOnly.render(column.pageRect(0).size(), drawnPage.devicePixelRatio(),
                                          column.key(0).paper, Fonts::text(14));
    ASSERT_EQ(blank.size(), drawnPage.size());
    qsizetype inked = 0;
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            inked += blank.pixel(x, y) != drawnPage.pixel(x, y);
    EXPECT_GT(inked, qsizetype(blank.width()) * blank.height() / 200);
    if (const QByteArray out = qgetenv("VELNA_DEMO_SHOT"); !out.isEmpty()) {
        for (int i = 0; i < 3; ++i) {
            p.verticalScrollBar()->setValue(int(p.pages()->pageRect(i).top()));
            QTest::qWait(600);
            window->grab().save(QString::fromUtf8(out) + QString::number(i) + ".png");
        }
    }
}
