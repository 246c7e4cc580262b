#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// A request is a 32-bit big-endian byte count, then the arguments in UTF-8, each ended by a zero byte
// (arguments cannot hold one). The running instance answers one byte once it has the whole request.
namespace {
constexpr char acknowledgement = '1';
constexpr int pendingTimeoutMs = 5000;

QByteArray encode(const QStringList& arguments) {
    QByteArray body;
    for (const QString& argument : arguments) {
        body += argument.toUtf8();
        body += '\0';
    }
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

QStringList decode(const QByteArray& body) {
    QStringList arguments;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '\0') continue;
        arguments.append(QString::fromUtf8(body.constData() + start, i - start));
        start = i + 1;
    }
    return arguments;
}

// The folder with every symbolic link resolved; a part that does not exist yet is kept as written.
QString canonicalFolder(const QString& folder) {
    const QString absolute = QDir(folder).absolutePath();
    if (QString canonical = QFileInfo(absolute).canonicalFilePath(); !canonical.isEmpty()) return canonical;
    QString existing = QDir::cleanPath(absolute);
    QString rest;
    while (existing.size() > 1) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        rest = existing.mid(slash) + rest;
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
        if (const QString canonical = QFileInfo(existing).canonicalFilePath(); !canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
    }
    return QDir::cleanPath(absolute);
}

QString userPart() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
#endif
}
} // namespace

QString SingleInstance::serverName(const QString& dataFolder) {
    const QString folder = canonicalFolder(dataFolder);
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The hash keeps the path short enough for a socket address.
    const QString name = QStringLiteral("velna-%1-%2").arg(userPart(), QString::fromLatin1(digest.left(16)));
    // In the user's own runtime folder, where no other user can put a socket of that name first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + u'/' + name;
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::fits(const QStringList& arguments) {
    qsizetype bytes = 0;
    for (const QString& argument : arguments)
        bytes += argument.toUtf8().size() + 1;
    return bytes <= maxRequestBytes;
}

SingleInstance::Delivery SingleInstance::forward(const QStringList& arguments, int timeoutMs) const {
    if (!fits(arguments)) return Delivery::tooLarge;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) {
        const auto error = socket.error();
        const bool absent =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        return absent ? Delivery::nobody : Delivery::noAnswer;
    }
    socket.write(encode(arguments));
    if (!socket.waitForBytesWritten(timeoutMs)) return Delivery::noAnswer;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs)) return Delivery::noAnswer;
    return socket.read(1) == QByteArray(1, acknowledgement) ? Delivery::taken : Delivery::noAnswer;
}

bool SingleInstance::answers() const {
    QLocalSocket probe;
    probe.connectToServer(name_);
    return probe.waitForConnected(500);
}

bool SingleInstance::listen() {
    if (server.isListening()) return true;
    // Listening would replace a socket of that name, so first make sure nobody answers on it: it may be
    // left behind by an instance that died.
    if (answers()) return false;
    QLocalServer::removeServer(name_);
    return server.listen(name_);
}

SingleInstance::Outcome SingleInstance::start(const QStringList& arguments) {
    if (!fits(arguments)) return Outcome::tooLarge;
    // Two starts at the same moment take turns, so exactly one of them becomes the running instance.
    QLockFile lock(name_ + QStringLiteral(".lock"));
    lock.tryLock(5000);
    switch (forward(arguments)) {
    case Delivery::taken:
        return Outcome::forwarded;
    case Delivery::tooLarge:
        return Outcome::tooLarge;
    case Delivery::noAnswer:
        return Outcome::unanswered;
    case Delivery::nobody:
        break;
    }
    if (listen()) return Outcome::listening;
    return answers() ? Outcome::unanswered : Outcome::failed;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its request is dropped.
        QTimer::singleShot(pendingTimeoutMs, socket, [socket] { socket->abort(); });
        auto buffer = std::make_shared<QByteArray>();
        const auto read = [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() < 4) return;
            const quint32 length = qFromBigEndian<quint32>(buffer->constData());
            if (length > quint32(maxRequestBytes)) {
                socket->abort();
                return;
            }
            if (buffer->size() < 4 + qsizetype(length)) return;
            const QStringList arguments = decode(buffer->mid(4, length));
            buffer->clear();
            socket->write(QByteArray(1, acknowledgement));
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT received(arguments);
        };
        connect(socket, &QLocalSocket::readyRead, socket, read);
        if (socket->bytesAvailable() > 0) read();
    }
}
