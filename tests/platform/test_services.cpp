// The services method, called over the session bus from a connection of its own: empty input answers the
// error text and makes nothing; text makes a note at the top level, titled by its "# " line or else by the
// first 80 characters of its first line, and opens it.
#include "Codec.h"
#include "Library.h"
#include "QtPrint.h"
#include "Router.h"
#include "Services.h"
#include "Store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class ServicesTest : public testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(dir.isValid());
        library = std::make_unique<Library>(std::make_shared<Store>(dir.filePath(u"library.sqlite"_s)));
        services =
            std::make_unique<Services>(*library, [this](const QString& id) { router.go(Route::note(id)); });
        services->bringToFront = [this] { ++raised; };
        // Tests run side by side on one bus, each under a name of its own.
        name = u"app.velna.Velna.test%1"_s.arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(services->registerOnBus(name));
    }
    void TearDown() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(name);
        bus.unregisterObject(QString::fromLatin1(Services::objectPath));
    }

    // Calls newNote from another connection, as another program would, and gives its answer.
    QString call(const QString& text) {
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"client"_s);
        QDBusMessage message =
            QDBusMessage::createMethodCall(name, QString::fromLatin1(Services::objectPath),
                                           QString::fromLatin1(Services::interfaceName), u"newNote"_s);
        message << text;
        QDBusPendingReply<QString> reply = client.asyncCall(message);
        QDBusPendingCallWatcher watcher(reply);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.isFinished(); }, 10000));
        EXPECT_FALSE(reply.isError()) << reply.error().message().toStdString();
        return reply.value();
    }

    QTemporaryDir dir;
    std::unique_ptr<Library> library;
    Router router;
    std::unique_ptr<Services> services;
    QString name;
    int raised = 0;
};

TEST_F(ServicesTest, NothingToNote) {
    for (const QString& text : {QString(), u"   \n\t \r\n  "_s, u"\u2028\u00a0"_s}) {
        EXPECT_EQ(call(text), u"Nothing to make a note of."_s);
    }
    EXPECT_TRUE(library->notes().isEmpty());
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(router.route(), Route::home());
}

TEST_F(ServicesTest, MakesAndOpensANote) {
    const QString long100 = QString(u"word "_s).repeated(20).trimmed();    // 99 characters
    const QString accented = QString(79, u'a') + u"e\u0301"_s + u"tail"_s; // the 80th character is two units
    struct Case {
        QString text;
        QString title;
        QString body; // the body's plain text
    };
    const Case cases[] = {
        {u"# Plan\nBuy milk\n\nCall Sam"_s, u"Plan"_s, u"Buy milk\nCall Sam"_s},
        {u"\n\n  # Spaced  \r\nline"_s, u"Spaced"_s, u"line"_s},
        {u"Just a thought"_s, u"Just a thought"_s, u"Just a thought"_s},
        {long100 + u"\nsecond line"_s, long100.left(80), long100 + u" second line"_s},
        {accented, QString(79, u'a') + u"e\u0301"_s, accented},
        {u"  **bold** start\nmore"_s, u"**bold** start"_s, u"bold start more"_s},
    };
    router.go(Route::library(u"some-folder"_s));
    for (const Case& c : cases) {
        const qsizetype before = library->notes().size();
        EXPECT_EQ(call(c.text), QString());
        ASSERT_EQ(library->notes().size(), before + 1);
        ASSERT_EQ(router.route().kind(), Route::Kind::note);
        const auto note = library->note(router.route().id());
        ASSERT_TRUE(note);
        EXPECT_EQ(note->title, c.title);
        EXPECT_EQ(note->folderId, std::nullopt);
        const auto body = library->store().body(note->id);
        ASSERT_TRUE(body);
        EXPECT_EQ(Codec::plainText(*JSON::parse(body->json)).trimmed(), c.body) << c.text.toStdString();
    }
    EXPECT_EQ(raised, int(std::size(cases)));
}

TEST_F(ServicesTest, NameHeldElsewhereRegistersNothing) {
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"other"_s);
    const QString taken = name + u".taken"_s;
    ASSERT_TRUE(other.registerService(taken));
    Services second(*library, [this](const QString& id) { router.go(Route::note(id)); });
    QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(Services::objectPath));
    EXPECT_FALSE(second.registerOnBus(taken));
    // Nothing stays behind at the object path: it can be taken again.
    EXPECT_TRUE(QDBusConnection::sessionBus().registerObject(
        QString::fromLatin1(Services::objectPath), &second, QDBusConnection::ExportScriptableSlots));
    other.unregisterService(taken);
}

} // namespace
