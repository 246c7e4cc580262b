// The single-instance socket, command-line requests and the user activity layer.
#include "LaunchRequest.h"
#include "SingleInstance.h"
#include "UserActivity.h"

#include <QCoreApplication>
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
// forward() blocks until the running instance answers, so it runs off the thread whose events the server
// needs; this thread keeps processing them meanwhile.
bool forwardFromOtherThread(const SingleInstance& to, const QStringList& arguments) {
    // The lambda captures by reference, which holds because this function does not return before
    // the result is ready. A temporary passed as `to` also lives until the caller's full
    // expression ends.
    auto result = std::async(std::launch::async, [&] { return to.forward(arguments, 3000); });
    // The wait is cut into 5 ms slices so that events are processed between them. Calling get()
    // straight away would block the thread the server needs for its answer.
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}
} // namespace

TEST(SingleInstance, NameDependsOnUserAndDataFolder) {
    // A trailing slash or a ".." is only another spelling of the same folder, so the names must be
    // equal. If they differed, two instances over one library would not find each other.
    const QString a = SingleInstance::serverName("/tmp/one");
    EXPECT_EQ(a, SingleInstance::serverName("/tmp/one/"));
    EXPECT_EQ(a, SingleInstance::serverName("/tmp/two/../one"));
    EXPECT_NE(a, SingleInstance::serverName("/tmp/two"));
    EXPECT_TRUE(a.contains(QStringLiteral("velna-")));
}

TEST(SingleInstance, HandsArgumentsToTheRunningInstance) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    SingleInstance later(name);
    // The same object forwards again below, so a failed attempt must not stop it from reaching an
    // instance that starts later.
    EXPECT_FALSE(later.forward({"velna://note/abc"}, 500)) << "nobody runs yet";

    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);
    // Non-ASCII text and an empty last argument show that the list arrives with its encoding,
    // order and count intact.
    const QStringList arguments{"velna://note/abc", "--new-note", "ünï cödé", ""};
    EXPECT_TRUE(forwardFromOtherThread(later, arguments));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), arguments);

    // An empty list is still a request: it is answered and signalled with an empty list, not
    // dropped as if nothing had been sent.
    EXPECT_TRUE(forwardFromOtherThread(later, {}));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1][0].toStringList(), QStringList());

    // A second instance of the same library cannot take the name; another library can.
    EXPECT_FALSE(SingleInstance(name).listen());
    // Another data folder gives another name, so this listen() succeeds while `running` still
    // holds the first one.
    QTemporaryDir other;
    EXPECT_TRUE(SingleInstance(SingleInstance::serverName(other.path())).listen());
}

TEST(SingleInstance, StartForwardsOrBecomesTheRunningInstance) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    SingleInstance first(name);
    // Nobody listens on this name yet, so start() finds no one to forward to and takes the name
    // itself.
    EXPECT_EQ(first.start({"--new-note"}), SingleInstance::Outcome::listening);
    QSignalSpy received(&first, &SingleInstance::received);
    auto second =
        std::async(std::launch::async, [&] { return SingleInstance(name).start({"velna://note/a"}); });
    // The second start() needs an answer from `first`, whose events run on this thread, so they
    // are processed here until the other thread is done.
    while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(second.get(), SingleInstance::Outcome::forwarded);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), QStringList{"velna://note/a"});
}

TEST(SingleInstance, TakesOverTheSocketOfADeadInstance) {
    QTemporaryDir data;
    const QString name = SingleInstance::serverName(data.path());
    {
        // A socket file nobody listens on any more, as a killed instance leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroing the whole address leaves a terminating null after the path copied in below.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        // Strictly less, so that at least one zero byte stays behind the path.
        ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), path.size());
        // Binding creates the socket file, and closing the descriptor does not remove it. Since
        // listen() is never called on it, a client finds the file but cannot connect.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        ASSERT_TRUE(QFile::exists(name));
    }
    // A plain bind to an existing path fails with "address in use", so listen() has to get past
    // the leftover file. The forward below then proves that the name really works again and does
    // not merely report success.
    SingleInstance running(name);
    EXPECT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);
    EXPECT_TRUE(forwardFromOtherThread(SingleInstance(name), {"x"}));
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, DropsOversizedRequestsUnread) {
    QTemporaryDir data;
    SingleInstance running(SingleInstance::serverName(data.path()));
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &SingleInstance::received);

    // One character more than the limit in bytes: each character takes at least one byte when
    // encoded, so the request is too long before any framing is added.
    EXPECT_FALSE(
        SingleInstance(running.name()).forward({QString(SingleInstance::maxRequestBytes + 1, u'a')}));

    // A client announcing more than the limit is cut off before it sends it.
    QLocalSocket socket;
    // A bare socket is used here because forward() would not send such a request; this exercises
    // the limit on the receiving side.
    socket.connectToServer(running.name());
    ASSERT_TRUE(socket.waitForConnected(1000));
    // The request starts with its length as four big-endian bytes. They may start uninitialized
    // because the next line overwrites all four.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(SingleInstance::maxRequestBytes + 1), header.data());
    socket.write(header);
    socket.flush();
    // Server and client share this thread, so each round lets the server read the header and then
    // gives the socket 10 ms to notice the disconnection. The loop ends after 100 rounds, so a
    // server that never hangs up fails the check below instead of blocking the test.
    for (int i = 0; i < 100 && socket.state() == QLocalSocket::ConnectedState; ++i) {
        QCoreApplication::processEvents();
        socket.waitForDisconnected(10);
    }
    EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
    // Covers both attempts: neither the refused forward nor the announced length may reach the
    // signal.
    EXPECT_EQ(received.size(), 0);
}

TEST(LaunchRequest, ReadsLinksAndTheOptions) {
    // Rows fill these fields in order; `background` comes last with a default, so only the rows
    // about it need to name it.
    struct Case {
        QStringList arguments;
        QStringList links;
        bool newNote;
        bool background = false;
    };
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
        // `background` is left out on purpose: a request with "--background" alone counts as
        // empty, because it asks for no link and no new note.
        EXPECT_EQ(request.isEmpty(), c.links.isEmpty() && !c.newNote);
    }
}

TEST(UserActivity, RecordsTheCurrentActivityAndContinuesThroughTheHandler) {
    const UserActivity a{UserActivity::noteType, {{UserActivity::noteIdKey, "a"}}};
    const UserActivity b{UserActivity::noteType, {{UserActivity::noteIdKey, "b"}}};
    UserActivities::becomeCurrent(a);
    UserActivities::becomeCurrent(b);
    // Resigning takes effect only for the activity that is current. Otherwise a view closing late
    // would clear the activity of the one that replaced it.
    UserActivities::resignCurrent(a); // stale: b stays
    EXPECT_EQ(UserActivities::current(), b);
    UserActivities::resignCurrent(b);
    EXPECT_FALSE(UserActivities::current());

    // With an empty handler there is nobody to continue the activity, so the call must return
    // false and not invoke it.
    UserActivities::setHandler({});
    EXPECT_FALSE(UserActivities::continueActivity(a.type, a.userInfo));
    QString seen;
    UserActivities::setHandler([&](const QString& type, const QVariantMap& info) {
        seen = type + u':' + info.value(UserActivity::noteIdKey).toString();
        return true;
    });
    EXPECT_TRUE(UserActivities::continueActivity(a.type, a.userInfo));
    EXPECT_EQ(seen, QStringLiteral("app.velna.note:a"));
    // The handler holds a reference to the local `seen` and would outlive it, so it is removed
    // before the test returns.
    UserActivities::setHandler({});
}
