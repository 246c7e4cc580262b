// The desktop shell's search provider, called over the session bus from a connection of its own as the shell
// would: results from the index the indexer keeps, their titles and previews, a result opening its note in
// the window, and a search launched from the shell opening the palette with its terms.
#include "AppDelegate.h"
#include "AppFixture.h"
#include "Codec.h"
#include "Palette.h"
#include "QtPrint.h"
#include "SearchProvider.h"
#include "Spotlight.h"
#include "VelnaApp.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QLineEdit>
#include <QMainWindow>

#include <future>

using namespace Qt::StringLiterals;

namespace {

JSON paragraph(const QString& text) {
    return JSONObject{
        {u"type"_s, "doc"},
        {u"content"_s, JSONArray{JSONObject{
                           {u"type"_s, "paragraph"},
                           {u"content"_s, JSONArray{JSONObject{{u"type"_s, "text"}, {u"text"_s, text}}}}}}}};
}

class SearchProviderTest : public AppFixture {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        AppFixture::SetUp();
        Clock::setSource([this] { return clock += 1000; });
        plan = note(u"Plan for Tuesday"_s, u"Buy apples and pears"_s);
        untitled = note(QString(), u"Apples on the list"_s);
        trashed = note(u"Old plan"_s, u"Gone"_s);
        library->setDeleted(trashed, nowMs());

        spotlight = std::make_unique<Spotlight>(SearchIndex::open(dir.filePath(u"spotlight.sqlite"_s)));
        spotlight->start(*library);
        spotlight->flush();

        scenes = std::make_unique<VelnaApp>(*app);
        scenes->delegate().willFinishLaunching(nullptr);
        provider = std::make_unique<SearchProvider>(spotlight->searchIndex());
        scenes->delegate().serveSearches(*provider);
        ASSERT_TRUE(provider->registerObject());
        // Tests run side by side on one bus, each under a name of its own.
        name = u"app.velna.Velna.search%1"_s.arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(QDBusConnection::sessionBus().registerService(name));
        // Made on a thread of its own: the interface first asks the provider, in this process, to describe
        // itself, and the answer needs this thread's event loop.
        auto made = std::async(std::launch::async, [this] {
            auto* interface =
                new QDBusInterface(name, QString::fromLatin1(SearchProvider::objectPath),
                                   QString::fromLatin1(SearchProvider::interfaceName), client());
            interface->moveToThread(QCoreApplication::instance()->thread());
            return interface;
        });
        while (made.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        shell.reset(made.get());
        ASSERT_TRUE(shell->isValid()) << shell->lastError().message().toStdString();
    }
    void TearDown() override {
        shell.reset();
        QDBusConnection::sessionBus().unregisterService(name);
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(SearchProvider::objectPath));
        provider.reset();
        scenes.reset();
        spotlight.reset();
        AppFixture::TearDown();
    }

    static QDBusConnection client() {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"shell"_s);
    }

    QString note(const QString& title, const QString& text) {
        const QString id = library->newNote(std::nullopt, QString()).value().id;
        library->save(id, title, paragraph(text));
        return id;
    }

    // Calls a method and waits for its answer, letting the window's event loop run meanwhile.
    template <typename... Args> QDBusMessage call(const QString& method, Args&&... args) {
        const QDBusMessage reply = shell->call(QDBus::BlockWithGui, method, std::forward<Args>(args)...);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        return reply;
    }
    QStringList results(const QStringList& terms) {
        return QDBusReply<QStringList>(call(u"GetInitialResultSet"_s, terms)).value();
    }

    std::optional<QString> openNote() const {
        if (app->router().route().kind() != Route::Kind::note) return std::nullopt;
        return app->router().route().id();
    }

    double clock = 1'700'000'000'000;
    QString plan, untitled, trashed;
    std::unique_ptr<Spotlight> spotlight;
    std::unique_ptr<VelnaApp> scenes;
    std::unique_ptr<SearchProvider> provider;
    std::unique_ptr<QDBusInterface> shell;
    QString name;
};

} // namespace

TEST_F(SearchProviderTest, FindsLiveNotesByEveryTerm) {
    EXPECT_EQ(results({u"plan"_s}), QStringList{plan});
    EXPECT_EQ(results({u"APPLES"_s}), (QStringList{untitled, plan})); // newest first
    EXPECT_EQ(results({u"apples"_s, u"list"_s}), QStringList{untitled});
    EXPECT_EQ(results({u"gone"_s}), QStringList());
    EXPECT_EQ(results({}), QStringList());

    // A narrower search finds within the wider one.
    const QDBusReply<QStringList> narrower =
        call(u"GetSubsearchResultSet"_s, QStringList{plan, untitled}, QStringList{u"apples"_s, u"tuesday"_s});
    EXPECT_EQ(narrower.value(), QStringList{plan});

    // The index follows the library: an edit is found once re-indexed.
    library->save(untitled, u"Shopping"_s, paragraph(u"Apples on the list"_s));
    spotlight->refresh();
    spotlight->flush();
    EXPECT_EQ(results({u"shopping"_s}), QStringList{untitled});
}

TEST_F(SearchProviderTest, MetasGiveTitleAndPreview) {
    const QDBusMessage reply = call(u"GetResultMetas"_s, QStringList{plan, u"unknown"_s, untitled});
    ASSERT_EQ(reply.signature(), u"aa{sv}"_s);
    const auto metas = qdbus_cast<QList<QVariantMap>>(reply.arguments().value(0));
    ASSERT_EQ(metas.size(), 2); // ids no longer in the index are left out
    EXPECT_EQ(metas[0].value(u"id"_s).toString(), plan);
    EXPECT_EQ(metas[0].value(u"name"_s).toString(), u"Plan for Tuesday"_s);
    EXPECT_EQ(metas[0].value(u"description"_s).toString(), library->note(plan)->preview);
    EXPECT_EQ(metas[1].value(u"id"_s).toString(), untitled);
    EXPECT_EQ(metas[1].value(u"name"_s).toString(), u"Untitled"_s);
    EXPECT_EQ(metas[1].value(u"description"_s).toString(), u"Apples on the list"_s);
}

TEST_F(SearchProviderTest, ActivatingAResultOpensItsNoteInTheWindow) {
    EXPECT_FALSE(scenes->mainWindow());
    // Ids that are no note, or would not survive the trip through a link, open nothing.
    for (const QString& id : {u"unknown"_s, plan + u"/x"_s, QString()}) {
        call(u"ActivateResult"_s, id, QStringList{u"plan"_s}, 0u);
        EXPECT_EQ(openNote(), std::nullopt) << id.toStdString();
        EXPECT_FALSE(scenes->mainWindow());
    }
    call(u"ActivateResult"_s, plan, QStringList{u"plan"_s}, 0u);
    EXPECT_EQ(openNote(), plan);
    ASSERT_TRUE(scenes->mainWindow());
    EXPECT_TRUE(scenes->mainWindow()->isVisible());
}

TEST_F(SearchProviderTest, LaunchingASearchOpensThePaletteWithTheTerms) {
    call(u"LaunchSearch"_s, QStringList{u"plan"_s, u"for"_s}, 0u);
    ASSERT_TRUE(scenes->mainWindow());
    EXPECT_TRUE(scenes->mainWindow()->isVisible());
    EXPECT_TRUE(app->paletteOpen());
    auto* palette = scenes->mainWindow()->findChild<PaletteOverlay*>();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->query(), u"plan for"_s);
    ASSERT_FALSE(palette->results().isEmpty());

    // Again while it is open: the new terms replace the old.
    call(u"LaunchSearch"_s, QStringList{u"apples"_s}, 0u);
    EXPECT_EQ(palette->query(), u"apples"_s);
}
