// The updater: when updates are handled at all, starting the framework once, the can-check flag arriving a
// turn later, and the gentle reminder (pending version and badge "1") set and cleared by the framework's
// callbacks.
#include "DockBadge.h"
#include "FakeUpdateFramework.h"
#include "Ids.h"
#include "StandardTexts.h"
#include "Strings.h"
#include "Updater.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Starts from an empty environment, not that of the test process. A variable given as "" is
// present with an empty value, which the cases below treat differently from one left out.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> vars) {
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return env;
}

TEST(UpdaterAvailability, FeedAndEnvironment) {
    struct Case {
        bool feed;
        QProcessEnvironment env;
        bool available;
    };
    // Without a feed the answer is no, whatever the variables say. With one, VELNA_DATA or
    // VELNA_SHOTS turns updates off by being present, even when empty, and VELNA_FORCE_UPDATER
    // turns them on again only as exactly "1": "true", "01" and " 1" do not count. Setting it to
    // "0" turns nothing off by itself, as the last case shows.
    const Case cases[] = {
        {true, environment({}), true},
        {true, environment({{"HOME", "/home/x"}}), true},
        {false, environment({}), false},
        {false, environment({{"VELNA_FORCE_UPDATER", "1"}}), false},
        {false, environment({{"VELNA_DATA", ""}, {"VELNA_FORCE_UPDATER", "1"}}), false},
        {true, environment({{"VELNA_DATA", "/tmp/lib"}}), false},
        {true, environment({{"VELNA_DATA", ""}}), false},
        {true, environment({{"VELNA_SHOTS", ""}}), false},
        {true, environment({{"VELNA_SHOTS", "/tmp/shots"}}), false},
        {true, environment({{"VELNA_DATA", ""}, {"VELNA_FORCE_UPDATER", "1"}}), true},
        {true, environment({{"VELNA_SHOTS", "/s"}, {"VELNA_FORCE_UPDATER", "1"}}), true},
        {true, environment({{"VELNA_SHOTS", "/s"}, {"VELNA_DATA", "/d"}, {"VELNA_FORCE_UPDATER", "1"}}),
         true},
        {true, environment({{"VELNA_DATA", "/d"}, {"VELNA_FORCE_UPDATER", "true"}}), false},
        {true, environment({{"VELNA_DATA", "/d"}, {"VELNA_FORCE_UPDATER", "yes"}}), false},
        {true, environment({{"VELNA_DATA", "/d"}, {"VELNA_FORCE_UPDATER", "01"}}), false},
        {true, environment({{"VELNA_DATA", "/d"}, {"VELNA_FORCE_UPDATER", " 1"}}), false},
        {true, environment({{"VELNA_DATA", "/d"}, {"VELNA_FORCE_UPDATER", ""}}), false},
        {true, environment({{"VELNA_FORCE_UPDATER", "0"}}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Updater::available(c.feed, c.env), c.available)
            << "feed " << c.feed << " env " << c.env.toStringList().join(u' ').toStdString();
        Updater::Setup setup;
        setup.feedPresent = c.feed;
        setup.environment = c.env;
        // The object must give the same answer as the static function when it gets the same feed
        // flag and environment.
        EXPECT_EQ(Updater(setup).isAvailable(), c.available);
    }
}

TEST(UpdaterAvailability, ThisBuildShipsNoFeed) {
    EXPECT_TRUE(UpdateFramework::feed().isEmpty());
    // As in the cases above, no feed means no updates even when forced, so the environment the
    // tests run in does not sway this.
    EXPECT_FALSE(Updater().isAvailable());
}

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        // Stands still at a time that differs from the framework's last check set in setup(), so a
        // test can tell which of the two an updater reports.
        Clock::setSource([] { return 1'700'000'000'000.0; });
        // The badge is static and may still be set from an earlier test.
        DockBadge::setLabel(std::nullopt);
    }
    void TearDown() override { Clock::setSource({}); }

    Updater::Setup setup(bool available = true) {
        Updater::Setup s;
        s.feedPresent = available;
        // Empty, so that variables set for the test run cannot turn the updater off.
        s.environment = QProcessEnvironment();
        // The updater owns what this returns; the fixture keeps a plain pointer to it, good only
        // while that updater lives. The pointer stays null until the updater asks for a framework,
        // which is how tests see that none was made.
        s.makeFramework = [this](UpdateFramework::Delegate& delegate) {
            auto made = std::make_unique<FakeFramework>(delegate);
            made->last = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000);
            framework = made.get();
            return made;
        };
        // Reads the field when asked, so a test can change active after the updater is built.
        s.isActive = [this] { return active; };
        return s;
    }

    FakeFramework* framework = nullptr;
    bool active = true;
};

TEST_F(UpdaterTest, StartsOnceAndOnlyWhenAvailable) {
    Updater off(setup(false));
    off.start();
    EXPECT_EQ(framework, nullptr);
    EXPECT_FALSE(off.canCheck());
    EXPECT_FALSE(off.automaticChecks());

    Updater updater(setup());
    EXPECT_FALSE(updater.automaticChecks()); // not started yet
    // Set up before start(), so the change that brings in the last check is counted too.
    QSignalSpy changed(&updater, &Updater::changed);
    updater.start();
    ASSERT_NE(framework, nullptr);
    FakeFramework* first = framework;
    // A second start neither makes a new framework nor starts the first one again.
    updater.start();
    EXPECT_EQ(framework, first);
    EXPECT_EQ(first->starts, 1);
    EXPECT_EQ(updater.lastCheck(), QDateTime::fromMSecsSinceEpoch(1'600'000'000'000));
    EXPECT_TRUE(updater.automaticChecks());
    // The flag arrives one turn of the event loop later.
    EXPECT_FALSE(updater.canCheck());
    // Runs the events waiting in the queue, among them the one that brings the flag over.
    QTest::qWait(0);
    EXPECT_TRUE(updater.canCheck());
    framework->setCanCheck(false);
    // The repeated value must not announce a change; it would make the count below 4.
    framework->setCanCheck(false);
    QTest::qWait(0);
    EXPECT_FALSE(updater.canCheck());
    EXPECT_EQ(changed.count(), 3); // last check, can check on, can check off
}

TEST_F(UpdaterTest, CheckNowRecordsTheTimeWithOrWithoutFramework) {
    Updater updater(setup());
    // There is no framework yet, but the time is recorded all the same.
    updater.checkNow();
    EXPECT_EQ(updater.lastCheck(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    updater.start();
    // On start the framework's own date wins, even though it is the earlier one: 1'600'000'000'000
    // replaces 1'700'000'000'000.
    EXPECT_EQ(updater.lastCheck(), QDateTime::fromMSecsSinceEpoch(1'600'000'000'000));
    updater.checkNow();
    // One check, not two: the one asked for before start() was not kept back and passed on later.
    EXPECT_EQ(framework->checks, 1);
    EXPECT_EQ(updater.lastCheck(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
}

TEST_F(UpdaterTest, GentleReminderWhileActive) {
    Updater updater(setup());
    updater.start();
    // Set up after start(), and no event loop runs in this test, so the can-check flag does not
    // add to the counts below.
    QSignalSpy changed(&updater, &Updater::changed);

    active = true;
    EXPECT_FALSE(framework->found(u"1.4.0"_s, false)); // left to the application
    EXPECT_EQ(updater.pendingVersion(), u"1.4.0"_s);
    EXPECT_EQ(DockBadge::label(), u"1"_s);
    EXPECT_FALSE(framework->found(u"1.5.0"_s, false)); // a newer one replaces it
    EXPECT_EQ(updater.pendingVersion(), u"1.5.0"_s);
    EXPECT_EQ(changed.count(), 2);

    // Called straight on the delegate, as the framework would when the user has looked at the
    // update.
    framework->delegate.didReceiveUserAttention({u"1.5.0"_s, {}});
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);
    EXPECT_EQ(DockBadge::label(), std::nullopt);
    framework->delegate.willFinishUpdateSession(); // nothing pending: no notification
    // Two for the versions found and one for clearing the reminder; ending the session with
    // nothing pending adds none.
    EXPECT_EQ(changed.count(), 3);

    // The second way a reminder ends: the session finishes without the user having looked at it.
    EXPECT_FALSE(framework->found(u"1.5.0"_s, false));
    framework->delegate.willFinishUpdateSession();
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);
    EXPECT_EQ(DockBadge::label(), std::nullopt);
}

TEST_F(UpdaterTest, FrameworkShowsWhatTheUserOrTheBackgroundFinds) {
    Updater updater(setup());
    updater.start();
    active = false; // in the background: the framework shows it itself
    // True means the framework shows the update itself, so neither this nor the next case may
    // leave a pending version or a badge.
    EXPECT_TRUE(framework->found(u"1.4.0"_s, false));
    active = true;
    EXPECT_TRUE(framework->found(u"1.4.0"_s, true)); // the user asked
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);
    EXPECT_EQ(DockBadge::label(), std::nullopt);

    // In immediate focus the framework never shows it itself.
    active = false;
    // The last argument is the immediate-focus flag. Being inactive, which gave true above, does
    // not outweigh it.
    EXPECT_FALSE(framework->delegate.frameworkShouldShowScheduledUpdate({u"1.4.0"_s, {}}, true));
}

TEST_F(UpdaterTest, TurningAutomaticChecksOffDropsTheReminder) {
    Updater updater(setup());
    updater.start();
    framework->found(u"2.0"_s, false);
    // Turning the checks on leaves a waiting reminder alone; only turning them off drops it.
    updater.setAutomaticChecks(true);
    EXPECT_EQ(updater.pendingVersion(), u"2.0"_s);
    updater.setAutomaticChecks(false);
    EXPECT_FALSE(framework->automatic);
    EXPECT_FALSE(updater.automaticChecks());
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);
    EXPECT_EQ(DockBadge::label(), std::nullopt);

    // Without a framework the switch still drops the reminder.
    Updater unstarted(setup());
    // No framework was made for this updater, so the call has to work without one to pass the
    // setting to.
    unstarted.setAutomaticChecks(false);
    EXPECT_EQ(unstarted.pendingVersion(), std::nullopt);
}

// Records the launcher-entry signals seen on the session bus.
class LauncherEntries : public QObject {
    Q_OBJECT
public:
    // Grows together with uris: the same position in both lists belongs to the same signal.
    QList<QVariantMap> seen;
    QStringList uris;
public Q_SLOTS:
    // Connected by its text, SLOT(update(QString, QVariantMap)), so a new name or other parameter
    // types would still compile but make the connection fail. The types also have to match the
    // signal's D-Bus arguments.
    void update(const QString& uri, const QVariantMap& properties) {
        uris.append(uri);
        seen.append(properties);
    }
};

TEST(DockBadgeTest, LauncherEntrySignal) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A machine without a session bus skips the test, since nothing could be received there.
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    LauncherEntries entries;
    // Only our own signals: tests running beside this one send theirs on the same bus.
    ASSERT_TRUE(bus.connect(bus.baseService(), {}, QString::fromLatin1(DockBadge::interface),
                            QString::fromLatin1(DockBadge::member), &entries,
                            SLOT(update(QString, QVariantMap))));
    // A round trip to the bus, so the match rule above is in place before the first signal goes out.
    ASSERT_TRUE(bus.interface()->isServiceRegistered(bus.baseService()).value());
    DockBadge::setLabel(u"1"_s);
    EXPECT_EQ(DockBadge::label(), u"1"_s);
    DockBadge::setLabel(std::nullopt);
    EXPECT_EQ(DockBadge::label(), std::nullopt);
    // One signal for setting the badge and one for clearing it; the checks below need both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries.seen.size() == 2; }));
    EXPECT_EQ(entries.uris.first(), u"application://velna.desktop"_s);
    // Loopback delivery on the session bus does not keep the order of two quick signals.
    const auto shown = std::find_if(entries.seen.begin(), entries.seen.end(), [](const QVariantMap& m) {
        return m.value(u"count-visible"_s).toBool();
    });
    ASSERT_NE(shown, entries.seen.end());
    // The label "1" is text, but the signal carries the count as a number.
    EXPECT_EQ(shown->value(u"count"_s).toLongLong(), 1);
    // Exactly one of the two signals hides the count, the one from clearing the label. A signal
    // without the key would count as hiding too, as a missing value reads as false.
    EXPECT_EQ(std::count_if(entries.seen.begin(), entries.seen.end(),
                            [](const QVariantMap& m) { return !m.value(u"count-visible"_s).toBool(); }),
              1);
}

// A feed on 127.0.0.1 answering every request with the same JSON, under the status of the moment.
class FeedServer {
public:
    explicit FeedServer(const QByteArray& json) {
        // No port is named, so the system picks a free one and several servers can run side by
        // side; url() reads the port back.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, json] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, json] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                // The status is read when the answer is written, so a test can change it between
                // requests, while the JSON was copied in when the server was made.
                socket->write("HTTP/1.1 " + status +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              QByteArray::number(json.size()) + "\r\n\r\n" + json);
                // Closes once the bytes written above have gone out, so the answer is not cut off.
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/feed.json"_s.arg(server.serverPort())); }

    QByteArray status = "200 OK";

private:
    QTcpServer server;
};

// What the framework tells its delegate, in order.
class RecordingDelegate : public UpdateFramework::Delegate {
public:
    bool supportsGentleReminders() override { return true; }
    bool frameworkShouldShowScheduledUpdate(const UpdateFramework::Update&, bool) override { return false; }
    void willShowUpdate(bool shows, const UpdateFramework::Update& update,
                        const UpdateFramework::State& state) override {
        // Booleans are written as 1 or 0, so "show 1 9.1 1" means that the framework shows version
        // 9.1 itself and that the user asked for the check.
        events << u"show %1 %2 %3"_s.arg(shows).arg(update.displayVersion).arg(state.userInitiated);
    }
    void didReceiveUserAttention(const UpdateFramework::Update& update) override {
        events << u"attention "_s + update.displayVersion;
    }
    void willFinishUpdateSession() override { events << u"finish"_s; }
    QStringList events;
};

// The framework does not hand out its windows, so they are looked for among the application's
// top-level ones. A closed box may still exist for a while, hence the test for being visible; null
// means none is showing, which the waits below rely on.
QMessageBox* shownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

TEST(FeedFramework, UserCheckAgainstAFeed) {
    QTemporaryDir dir;
    // Sends the user's settings to the temporary directory, so nothing stored by another run is
    // read: the test expects no last check and automatic checks on at the start.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    Clock::setSource([] { return 1'700'000'000'000.0; });
    RecordingDelegate delegate;

    FeedServer same(R"({"version": "1.0.0", "page": "https://velna.app/download"})");
    auto framework = UpdateFramework::make(same.url(), delegate);
    EXPECT_FALSE(framework->canCheck());
    EXPECT_EQ(framework->lastCheckDate(), std::nullopt);
    EXPECT_TRUE(framework->automaticChecks());
    framework->start();
    EXPECT_TRUE(framework->canCheck());
    framework->setAutomaticChecks(false);
    // Off before the check below, which shows that a check by hand does not depend on the
    // automatic ones.
    EXPECT_FALSE(framework->automaticChecks());

    framework->checkForUpdates();
    EXPECT_FALSE(framework->canCheck()); // while the check runs
    ASSERT_TRUE(QTest::qWaitFor([] { return shownBox() != nullptr; }, 10000));
    // The check has ended once the answer is in, even while the message is still open.
    EXPECT_TRUE(framework->canCheck());
    EXPECT_EQ(framework->lastCheckDate(), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000));
    EXPECT_TRUE(delegate.events.isEmpty()); // up to date: only the framework's own message
    shownBox()->close();
    // Lets the closing finish before the next part, where shownBox() must find the new window and
    // not this one.
    QTest::qWait(0);

    FeedServer newer(R"({"version": "9.1", "page": "https://velna.app/download"})");
    auto offering = UpdateFramework::make(newer.url(), delegate);
    offering->start();
    offering->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownBox() != nullptr; }, 10000));
    EXPECT_EQ(delegate.events, QStringList{u"show 1 9.1 1"_s});
    QMessageBox* box = shownBox();
    // The button is picked by its role, not its text, so this works in whatever language the
    // window is in.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::RejectRole) button->click();
    // Turning the offer down still counts as the user having seen it, so attention comes first and
    // then the end of the session.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.events.size() == 3; }, 5000));
    EXPECT_EQ(delegate.events, (QStringList{u"show 1 9.1 1"_s, u"attention 9.1"_s, u"finish"_s}));
    Clock::setSource({});
}

// While the feed cannot be reached, the scheduled check waits longer after each failure, up to a day; once it
// is reached, the daily schedule holds again.
TEST(FeedFramework, RetriesBackOffUpToADay) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    double now = 1'700'000'000'000.0;
    Clock::setSource([&now] { return now; });
    RecordingDelegate delegate;
    FeedServer feed(R"({"version": "1.0.0", "page": "https://velna.app/download"})");
    // An answer with an error status counts as a feed that cannot be reached, the same as no
    // answer would for the schedule.
    feed.status = "503 Service Unavailable";
    auto framework = UpdateFramework::make(feed.url(), delegate);
    // Found by object name, so the test can fire the schedule and read the wait the framework sets
    // on it.
    auto* schedule = framework->findChild<QTimer*>(u"schedule"_s);
    ASSERT_NE(schedule, nullptr);
    framework->start();
    EXPECT_EQ(schedule->interval(), 60'000); // never checked: soon after launch

    // Fires the scheduled check now and gives the wait it leaves for the next.
    const auto scheduledCheck = [&] {
        QSignalSpy changes(framework.get(), &UpdateFramework::canCheckChanged);
        // Starting with 0 fires at once and also sets the interval to 0, so the value read
        // afterwards is one the framework has set since.
        schedule->start(0);
        // canCheck changes twice in a check, off when it begins and on when it ends, and the next
        // wait is expected to be set by then.
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, 10000)); // begun, then ended
        return qint64(schedule->interval());
    };
    const qint64 minute = 60'000, day = 1440 * minute;
    QList<qint64> waits;
    for (int i = 0; i < 9; ++i)
        waits.append(scheduledCheck());
    // The wait doubles from 15 minutes: the seventh failure gives 960 minutes, and the eighth
    // would give 1920 but is held at a day, 1440.
    EXPECT_EQ(waits, (QList<qint64>{15 * minute, 30 * minute, 60 * minute, 120 * minute, 240 * minute,
                                    480 * minute, 960 * minute, day, day}));
    // A failed check is not recorded as a check, so there is still no date.
    EXPECT_EQ(framework->lastCheckDate(), std::nullopt);

    feed.status = "200 OK";
    EXPECT_EQ(scheduledCheck(), day);
    // Two days on, the next failure starts the backing off afresh.
    now += 2 * day;
    feed.status = "503 Service Unavailable";
    // Back to the first step and not another full day: the success in between cleared the count of
    // failures.
    EXPECT_EQ(scheduledCheck(), 15 * minute);
    EXPECT_TRUE(delegate.events.isEmpty());
    // The source refers to the local now, so it has to go before this function returns.
    Clock::setSource({});
}

// In Arabic the framework's windows speak Arabic: their title, message and buttons, Qt's own OK included.
TEST(FeedFramework, WindowsSpeakTheInterfaceLanguage) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    // Two settings are needed: the first is for the application's own texts, the second for those
    // that Qt supplies, such as the OK button.
    Strings::setCurrent(Lang::ar);
    StandardTexts::follow(Lang::ar);
    RecordingDelegate delegate;
    // The English text is the key, so the expected words come from the same table as the window's.
    const auto arabic = [](const char* key) { return Strings::text(QString::fromUtf8(key), Lang::ar); };

    FeedServer same(R"({"version": "1.0.0", "page": "https://velna.app/download"})");
    auto framework = UpdateFramework::make(same.url(), delegate);
    framework->start();
    framework->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownBox() != nullptr; }, 10000));
    EXPECT_EQ(shownBox()->windowTitle(), arabic("Velna"));
    EXPECT_EQ(shownBox()->text(), arabic("Velna is up to date."));
    ASSERT_EQ(shownBox()->buttons().size(), 1);
    // Qt may put a & into a button's text to mark its shortcut; without removing it, "&OK" would
    // pass as a translation.
    EXPECT_NE(shownBox()->buttons().first()->text().remove(u'&'), "OK");
    shownBox()->close();
    QTest::qWait(0);

    FeedServer newer(R"({"version": "9.1", "page": "https://velna.app/download"})");
    auto offering = UpdateFramework::make(newer.url(), delegate);
    offering->start();
    offering->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownBox() != nullptr; }, 10000));
    QMessageBox* box = shownBox();
    // The version takes the place of %@ in the translated sentence, wherever the language puts it.
    EXPECT_EQ(box->text(), Strings::text("Velna %@ is available.", Lang::ar, {"9.1"}));
    QStringList buttons;
    for (QAbstractButton* button : box->buttons())
        buttons << button->text();
    // The order of a message box's buttons depends on the platform's style, so both lists are
    // sorted before they are compared.
    buttons.sort();
    QStringList expected{arabic("Download"), arabic("Later")};
    expected.sort();
    EXPECT_EQ(buttons, expected);
    // Answers the offer, so no window is left open when the framework and the delegate go.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::RejectRole) button->click();
    QTest::qWait(0);
    // Both settings are global; later tests expect English.
    Strings::setCurrent(Lang::en);
    StandardTexts::follow(Lang::en);
}

} // namespace

#include "test_updater.moc"
