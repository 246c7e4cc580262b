// Installing with scripts/install into a prefix whose path has a space: the program, the desktop entry with
// its link scheme and New Note action naming the installed program, the icons, the search provider and the
// bus service file, and the desktop's link cache refreshed. Then a private session bus reading the installed
// service file starts the installed program for a search, which answers from the library's notes.
#include "Codec.h"
#include "Library.h"
#include "QtPrint.h"
#include "SearchProvider.h"
#include "Store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class Install : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefix = dir.filePath(u"Velna Home"_s);
        QProcess install;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VELNA_BUILD_DIR"_s, QStringLiteral(VELNA_BUILD_DIR));
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(VELNA_SOURCE_DIR "/scripts/install"), {prefix});
        ASSERT_TRUE(install.waitForFinished(600'000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    }

    QString at(const QString& path) const { return QDir(prefix).filePath(path); }
    // The program as the installed files call it, quoted for its space.
    QString program() const { return u"\""_s + at(u"bin/velna"_s) + u"\""_s; }

    QTemporaryDir dir;
    QString prefix;
};

} // namespace

TEST_F(Install, PutsEveryFileWhereTheDesktopLooks) {
    const QFileInfo binary(at(u"bin/velna"_s));
    EXPECT_TRUE(binary.isExecutable());
    EXPECT_EQ(binary.size(), QFileInfo(QStringLiteral(VELNA_BINARY)).size());

    const QString entryPath = at(u"share/applications/velna.desktop"_s);
    const QString entry = read(entryPath);
    for (const QString& line :
         {u"MimeType=x-scheme-handler/velna;"_s, u"Actions=new-note;"_s, u"Exec="_s + program() + u" %u"_s,
          u"Exec="_s + program() + u" --new-note"_s, u"Icon=velna"_s})
        EXPECT_TRUE(entry.split(u'\n').contains(line)) << line.toStdString() << "\n" << entry.toStdString();
    if (const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        !validate.isEmpty()) {
        QProcess check;
        check.start(validate, {entryPath});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
    // The link scheme reaches the entry through the desktop's cache.
    if (!QStandardPaths::findExecutable(u"update-desktop-database"_s).isEmpty()) {
        EXPECT_TRUE(read(at(u"share/applications/mimeinfo.cache"_s))
                        .contains(u"x-scheme-handler/velna=velna.desktop;"_s));
    }

    EXPECT_EQ(read(at(u"share/icons/hicolor/scalable/apps/velna.svg"_s)),
              read(QStringLiteral(VELNA_SOURCE_DIR "/resources/velna.svg")));
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage icon(at(u"share/icons/hicolor/%1x%1/apps/velna.png"_s.arg(side)));
        EXPECT_EQ(icon.size(), QSize(side, side)) << side;
        // Opaque in the middle, clear in the corners.
        EXPECT_EQ(icon.pixelColor(side / 2, side / 2).alpha(), 255) << side;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << side;
    }

    QSettings provider(at(u"share/gnome-shell/search-providers/app.velna.Velna.search-provider.ini"_s),
                       QSettings::IniFormat);
    provider.beginGroup(u"Shell Search Provider"_s);
    EXPECT_EQ(provider.value(u"DesktopId"_s).toString(), u"velna.desktop"_s);
    EXPECT_EQ(provider.value(u"BusName"_s).toString(), u"app.velna.Velna"_s);
    EXPECT_EQ(provider.value(u"ObjectPath"_s).toString(), QString::fromLatin1(SearchProvider::objectPath));
    EXPECT_EQ(provider.value(u"Version"_s).toString(), u"2"_s);

    EXPECT_EQ(read(at(u"share/dbus-1/services/app.velna.Velna.service"_s)),
              u"[D-BUS Service]\nName=app.velna.Velna\nExec="_s + program() + u" --background\n"_s);
}

TEST_F(Install, TheBusStartsTheInstalledProgramForASearch) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(u"data"_s);
    QString noteId;
    {
        ASSERT_TRUE(QDir().mkpath(data));
        Library library(std::make_shared<Store>(QDir(data).filePath(u"library.sqlite"_s)));
        noteId = library.newNote(std::nullopt, u"Started for a search"_s).value().id;
    }

    // A session bus of its own, whose services are those installed.
    const QString config = home.filePath(u"bus.conf"_s);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                       "<servicedir>%2</servicedir><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
            .arg(home.path(), at(u"share/dbus-1/services"_s))
            .toUtf8());
    file.close();
    QProcess daemon;
    // What the bus starts inherits its environment: the library to open, no display, folders of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VELNA_DATA"_s, data);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    daemon.setProcessEnvironment(environment);
    daemon.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    if (!daemon.waitForStarted(10000)) GTEST_SKIP() << "no dbus-daemon";
    while (!daemon.canReadLine())
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine().trimmed());
    QDBusConnection bus = QDBusConnection::connectToBus(address, u"installed"_s);
    ASSERT_TRUE(bus.isConnected());
    ASSERT_FALSE(bus.interface()->isServiceRegistered(u"app.velna.Velna"_s).value());

    // The first search starts the program; its index fills a moment after it is up.
    QStringList found;
    for (int i = 0; i < 100 && found.isEmpty(); ++i) {
        QDBusMessage search = QDBusMessage::createMethodCall(
            u"app.velna.Velna"_s, QString::fromLatin1(SearchProvider::objectPath),
            QString::fromLatin1(SearchProvider::interfaceName), u"GetInitialResultSet"_s);
        search << QStringList{u"search"_s};
        const QDBusMessage reply = bus.call(search, QDBus::Block, 60000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        found = reply.arguments().value(0).toStringList();
        if (found.isEmpty()) QTest::qWait(100);
    }
    EXPECT_EQ(found, QStringList{noteId});

    // The program the bus started, ended by its id.
    const uint pid = bus.interface()->servicePid(u"app.velna.Velna"_s).value();
    ASSERT_GT(pid, 0u);
    ::kill(pid_t(pid), SIGTERM);
    QDBusConnection::disconnectFromBus(u"installed"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 20000));
    daemon.kill();
    daemon.waitForFinished(10000);
}
