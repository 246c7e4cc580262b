// The single-instance socket, command-line requests and the user activity layer.
#include "LaunchRequest.h"
#include "SingleInstance.h"
#include "UserActivity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
using Delivery = SingleInstance::Delivery;

// forward() blocks until the running instance answers, so it runs off the thread whose events the server
// needs; this thread keeps processing them meanwhile.
bool forwardFromOtherThread(const SingleInstance& to, const QStringList& arguments) {
    // The lambda borrows both parameters by reference, which holds because get() below waits for
    // the thread before this function returns.
    auto result = std::async(std::launch::async, [&] { return to.forward(arguments, 3000); });
    // Waiting in get() straight away would stop the event loop the server answers from, and
    // forward() would run out its 3 seconds. Short waits of 5 ms let events through in between.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    // Any other outcome, be it nobody, no answer or too large, comes back as false.
    return result.get() == Delivery::taken;
}

// A socket file at `name` with nobody behind it, as a killed instance leaves it, or, listening, one whose
// owner never reads what it is sent, as a hung instance. Closed when the test closes the descriptor.
int rawSocket(const QString& name, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // The path must leave room for a closing zero: memcpy copies none, and the one in place comes
    // from the zeroed struct.
    if (size_t(path.size()) >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.constData(), path.size());
    // bind() creates the file, and closing the descriptor does not remove it. That is what makes a
    // leftover socket possible.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
    // Without listen() a connection is refused at once. With it the kernel completes connections
    // into the backlog although nobody accepts them, so a client gets through and then waits in
    // vain.
    if (listening && ::listen(fd, 4) != 0) return -1;
    return fd;
}
} // namespace

TEST(SingleInstance, NameDependsOnUserAndDataFolder) {
    const QString a = SingleInstance::serverName("/tmp/one");
    EXPECT_EQ(a, SingleInstance::serverName("/tmp/one/"));
    EXPECT_EQ(a, SingleInstance::serverName("/tmp/two/../one"));
    EXPECT_NE(a, SingleInstance::serverName("/tmp/two"));
    EXPECT_TRUE(a.contains(QStringLiteral("velna-")));

    // Every path to one folder names one instance, whether the folder exists yet or not.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    EXPECT_EQ(SingleInstance::serverName(dir.filePath("link")),
              SingleInstance::serverName(dir.filePath("real")));
    // Neither folder exists below the link, so the link has to be resolved in the part of the path
    // that does exist, with the rest kept.
    EXPECT_EQ(SingleInstance::serverName(dir.filePath("link/new/library")),
              SingleInstance::serverName(dir.filePath("real/new/library")));
    // Guards against resolving to the nearest existing folder and dropping the rest, which would
    // give both the same name.
    EXPECT_NE(SingleInstance::serverName(dir.filePath("link")),
              SingleInstance::serverName(dir.filePath("real/new")));
}

TEST(SingleInstance, HandsArgumentsToTheRunningInstance) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    SingleInstance later(name);
    // With no socket at the name yet, the answer is nobody, not a timeout.
    EXPECT_EQ(later.forward({"velna://note/abc"}, 500), Delivery::nobody);

    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);
    // Non-ASCII text and an empty last argument are the ones an encoding or a separator could
    // lose, so the list must come back exactly equal.
    const QStringList arguments{"velna://note/abc", "--new-note", "ünï cödé", ""};
    EXPECT_TRUE(forwardFromOtherThread(later, arguments));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), arguments);

    // A start without arguments is still delivered: the running instance gets a signal with an
    // empty list.
    EXPECT_TRUE(forwardFromOtherThread(later, {}));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1][0].toStringList(), QStringList());

    // A second instance of the same library cannot take the name; another library can.
    EXPECT_FALSE(SingleInstance(name).listen());
    QTemporaryDir other;
    EXPECT_TRUE(SingleInstance(SingleInstance::serverName(other.path())).listen());
}

TEST(SingleInstance, StartForwardsOrBecomesTheRunningInstance) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    SingleInstance first(name);
    EXPECT_EQ(first.start({"--new-note"}), SingleInstance::Outcome::listening);
    // The spy is attached after the first start, so it counts just what the second one hands over.
    QSignalSpy received(&first, &SingleInstance::received);
    // The second instance is created, used and destroyed on the worker thread. Its start() blocks
    // until the first one answers, so this thread keeps processing events as in
    // forwardFromOtherThread().
    auto second =
        std::async(std::launch::async, [&] { return SingleInstance(name).start({"velna://note/a"}); });
    while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(second.get(), SingleInstance::Outcome::forwarded);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), QStringList{"velna://note/a"});
}

TEST(SingleInstance, TakesOverTheSocketOfADeadInstance) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    const int dead = rawSocket(name, false);
    ASSERT_GE(dead, 0);
    ::close(dead);
    // Makes sure the file outlived its descriptor; otherwise the rest would test a plain first
    // start.
    ASSERT_TRUE(QFile::exists(name));
    // A refused connection counts as nobody, which is what permits the takeover below.
    EXPECT_EQ(SingleInstance(name).forward({"x"}, 500), Delivery::nobody);
    SingleInstance running(name);
    // A socket cannot be bound to a path that exists, so listen() succeeds here only by getting
    // the dead file out of the way.
    EXPECT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);
    EXPECT_TRUE(forwardFromOtherThread(SingleInstance(name), {"x"}));
    EXPECT_EQ(received.size(), 1);
}

// An instance that is there but takes nothing is never replaced: the start that tried says so.
TEST(SingleInstance, AnInstanceThatDoesNotAnswerIsNotReplaced) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    const int hung = rawSocket(name, true);
    ASSERT_GE(hung, 0);
    SingleInstance later(name);
    // The connection itself succeeds through the backlog, but no reply comes within the 300 ms.
    // That tells a hung instance from a dead one.
    EXPECT_EQ(later.forward({"velna://note/a"}, 300), Delivery::noAnswer);
    // The file looks the same as in the dead case; the difference is that something still accepts
    // connections on it.
    EXPECT_FALSE(later.listen());
    EXPECT_FALSE(later.isListening());
    ::close(hung);
    // Closing the descriptor leaves the socket file behind, so it is removed by hand.
    QFile::remove(name);
}

TEST(SingleInstance, RefusesOversizedRequestsBeforeTryingAndDropsThemUnread) {
    // Each argument counts its UTF-8 bytes and one separator.
    const QString fitting(SingleInstance::maxRequestBytes - 3, u'a');
    // The letters take the limit less 3 bytes, é takes 2 and the separator 1, which is exactly the
    // limit. One more letter goes a byte over. As two arguments, the first comes to the limit less
    // 2 with its separator and "ab" adds 3, again one over.
    EXPECT_TRUE(SingleInstance::fits({fitting + u'é'}));
    EXPECT_FALSE(SingleInstance::fits({fitting + QStringLiteral("éa")}));
    EXPECT_FALSE(SingleInstance::fits({fitting, "ab"}));
    const QStringList oversized{QStringLiteral("velna://note/") + QString(70'000, u'a')};

    QTemporaryDir data;
    // Nobody is running here, yet start() reports the size instead of becoming the instance: the
    // size is checked first.
    EXPECT_EQ(SingleInstance(SingleInstance::serverName(data.path())).start(oversized),
              SingleInstance::Outcome::tooLarge);
    SingleInstance running(SingleInstance::serverName(data.path()));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);

    EXPECT_EQ(SingleInstance(running.name()).forward(oversized), Delivery::tooLarge);
    EXPECT_EQ(SingleInstance(running.name()).start(oversized), SingleInstance::Outcome::tooLarge);

    // A client announcing more than the limit is cut off before it sends it.
    QLocalSocket socket;
    socket.connectToServer(running.name());
    ASSERT_TRUE(socket.waitForConnected(1000));
    QByteArray header(4, Qt::Uninitialized);
    // A request opens with its length as four bytes, big-endian. This one announces a byte more
    // than allowed, and no body follows.
    qToBigEndian<quint32>(quint32(SingleInstance::maxRequestBytes + 1), header.data());
    socket.write(header);
    socket.flush();
    // Server and client share this thread, so each round first lets the server read the header and
    // hang up, then gives the client up to 10 ms to notice. The 100 rounds keep a failure from
    // hanging the test.
    for (int i = 0; i < 100 && socket.state() == QLocalSocket::ConnectedState; ++i) {
        QCoreApplication::processEvents();
        socket.waitForDisconnected(10);
    }
    EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(received.size(), 0);
}

TEST(LaunchRequest, ReadsLinksAndTheOptions) {
    struct Case {
        QStringList arguments;
        QStringList links;
        bool newNote;
        bool background = false;
    };
    // Links keep their order and may be mixed with options. Anything not recognised is dropped
    // without spoiling the rest of the request.
    const Case cases[] = {
        {{}, {}, false},
        {{"--new-note"}, {}, true},
        {{"velna://note/abc"}, {"velna://note/abc"}, false},
        {{"velna://auth?code=1&state=2", "--new-note"}, {"velna://auth?code=1&state=2"}, true},
        // File names, unknown options and malformed links are not requests.
        {{"notes.md", "/home/me/a.md", "--verbose", "velna://no te", "http://[bad"}, {}, false},
        {{"velna://note/a", "velna://note/b"}, {"velna://note/a", "velna://note/b"}, false},
        {{"--background"}, {}, false, true},
        {{"--background", "--new-note"}, {}, true, true},
    };
    for (const Case& c : cases) {
        const LaunchRequest request = LaunchRequest::parse(c.arguments);
        QStringList links;
        for (const QUrl& url : request.links)
            links.append(url.toString());
        EXPECT_EQ(links, c.links) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(request.newNote, c.newNote) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(request.background, c.background) << c.arguments.join(' ').toStdString();
        // Running in the background is not a request in itself: "--background" alone sets its flag
        // and still leaves the request empty.
        EXPECT_EQ(request.isEmpty(), c.links.isEmpty() && !c.newNote);
    }
}

TEST(UserActivity, RecordsTheCurrentActivityAndContinuesThroughTheHandler) {
    const UserActivity a{UserActivity::noteType, {{UserActivity::noteIdKey, "a"}}};
    const UserActivity b{UserActivity::noteType, {{UserActivity::noteIdKey, "b"}}};
    // The second call replaces the first, as one activity is current at a time. Resigning compares
    // with the current one, so a late call for a changes nothing.
    UserActivities::becomeCurrent(a);
    UserActivities::becomeCurrent(b);
    UserActivities::resignCurrent(a); // stale: b stays
    EXPECT_EQ(UserActivities::current(), b);
    UserActivities::resignCurrent(b);
    EXPECT_FALSE(UserActivities::current());

    UserActivities::setHandler({});
    // With no handler set, continuing reports false, so the caller can tell that nothing took the
    // activity.
    EXPECT_FALSE(UserActivities::continueActivity(a.type, a.userInfo));
    QString seen;
    // The handler's own result becomes the result of continueActivity().
    UserActivities::setHandler([&](const QString& type, const QVariantMap& info) {
        seen = type + u':' + info.value(UserActivity::noteIdKey).toString();
        return true;
    });
    EXPECT_TRUE(UserActivities::continueActivity(a.type, a.userInfo));
    EXPECT_EQ(seen, QStringLiteral("app.velna.note:a"));
    // The handler refers to the local string and is kept beyond this test, so it has to be cleared
    // before the string goes away.
    UserActivities::setHandler({});
}
