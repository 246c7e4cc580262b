#pragma once
// The backend's handwriting functions: each user's stored files, cut into numbered parts, and the ink log of
// each notebook (which file holds the handwriting of which page, newest last). "ink:since" pages through the
// log, "filesCloud:list" through a note's other files; "filesCloud:partDownloads" and "filesR2:readUrls" hand
// out one download address per part, in the two styles of the two storages:
//   storage  GET <server>/storage/part?id=<file>&n=<index>, with the header "x-storage-token" it was given;
//   r2       GET <server>/r2/object?key=<file>/<index>&X-Amz-Expires=600&X-Amz-Signature=<signature>, with
//            the header "x-amz-content-sha256: UNSIGNED-PAYLOAD".
// A part fetched without the headers it was given, or with a wrong token or signature, is refused (403).

#include "ServerState.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace LocalServer {

class InkModule : public Module {
public:
    struct File {
        QString id;
        QString noteId;
        QByteArray bytes;
        qint64 partSize = 0;
        bool r2 = false;
        bool ink = false; // an ink chunk, listed by the log rather than by "filesCloud:list"

        qint64 partCount() const;
    };

    QString name() const override { return QStringLiteral("ink"); }
    void install(State& server) override;
    QJsonValue save() const override;
    void load(const QJsonValue& saved) override;

    // Stores a file of the note for the user, cut into parts of `partSize`; gives its id.
    QString putFile(const QString& user, const QString& noteId, const QByteArray& bytes, qint64 partSize,
                    bool r2 = false);
    // Stores a new ink chunk for a page and logs it: the page's handwriting is now that file.
    QString putInk(const QString& user, const QString& noteId, const QString& pageId, const QByteArray& chunk,
                   qint64 partSize = 64 * 1024, bool r2 = false);
    const File* file(const QString& user, const QString& id) const;
    bool hasFiles(const QString& user) const;

    // How many entries one reply of "ink:since" and of "filesCloud:list" holds at most.
    int inkPage = 100;
    int listPage = 100;

    static constexpr int maxIndexes = 64; // part numbers one address request may ask for

private:
    struct Logged {
        qint64 seq = 0;
        QString noteId, pageId, fileId;
    };
    struct UserInk {
        QHash<QString, File> files; // by id
        QList<Logged> log;          // oldest first
    };
    struct Grant {
        QString user, fileId;
        qint64 index = 0;
    };

    Answer since(const Call& call) const;
    Answer list(const Call& call) const;
    Answer addresses(const Call& call, bool r2);
    Http::Response storagePart(const Http::Request& request) const;
    Http::Response r2Part(const Http::Request& request) const;
    Http::Response part(const QString& user, const QString& fileId, qint64 index) const;
    QString signature(const QString& key) const;
    QJsonObject describe(const File& file) const;

    QHash<QString, UserInk> users;
    QHash<QString, Grant> grants;     // storage tokens handed out
    QHash<QString, QString> r2Owners; // file id → user, for the object store's addresses
    QByteArray signingKey;
    qint64 nextSeq = 1;
    State* server = nullptr;
};

} // namespace LocalServer
