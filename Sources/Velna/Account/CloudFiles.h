#pragma once
// The files of handwriting notebooks at the backend: the ink chunk of each page, found through the ink log,
// and the note's other files (its PDFs), both stored cut into numbered parts. A file's bytes come from the
// disk cache ("files" beside the library, one complete file per id, written once and never expired) or are
// downloaded part by part from the addresses the backend hands out, eight at a time.
//
// Blocking: every call waits on the network, so it runs on a worker thread with that thread's session.
// Errors are NetErrors and pass through unchanged; a cancelled session ends the call as offline.

#include "JSON.h"
#include "Net.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class AuthClient;

struct CloudFile {
    QString id;           // the backend's file id; also the cache file's name
    qint64 partSize = 0;  // bytes per part as the backend reports it (0: not given)
    qint64 partCount = 1; // below 1 counts as one part
    bool r2 = false;      // the parts are served by the object store

    bool operator==(const CloudFile&) const = default;
};

class CloudFiles {
public:
    static constexpr int maxInkRequests = 50;
    static constexpr int maxListRequests = 20;
    static constexpr int batchSize = 8;
    // A part download ends as offline after this long with nothing arriving; a large part on a slow line may
    // take longer than that in all.
    static constexpr int partIdleMs = 60'000;
    // A file's bounds: larger files are refused as NetError::bad("file size"), before any request when their
    // part count or part size says so, else once their parts have brought more bytes.
    static constexpr qint64 maxParts = 4096;
    static constexpr qint64 maxFileBytes = qint64(256) * 1024 * 1024;

    // Calls go to the backend as the signed-in user of `auth`, through `session`; the cache is `cacheFolder`.
    // A file may hold `maxBytes` bytes in all.
    CloudFiles(std::shared_ptr<AuthClient> auth, Net::Session& session, QString cacheFolder,
               qint64 maxBytes = maxFileBytes);

    // The ink chunk of every page of the note that has handwriting, by page id (a later log entry wins).
    QHash<QString, CloudFile> inkHeads(const QString& noteId);
    // The note's other stored files, by id.
    QHash<QString, CloudFile> noteFiles(const QString& noteId);
    // The file's bytes: from the cache when it holds them, else downloaded and then cached. Throws
    // NetError::bad with "file id" (an id that cannot name a cache file), "file size" (beyond the bounds),
    // "part" (an unusable address reply or part) or "part status" (a part answered outside 200-299).
    QByteArray bytes(const CloudFile& file);

    // The cache folder beside a library file.
    static QString cacheFolderBeside(const QString& libraryFile);
    // Where the file's cache copy lives; nothing for an id that is not 1 to 128 of A-Z, a-z, 0-9, "_", "-".
    static std::optional<QString> cachePath(const QString& folder, const QString& fileId);

    // Reply readers; each gives nothing for an entry to skip.
    struct InkPage {
        QString pageId;
        CloudFile file;
    };
    static std::optional<InkPage> inkPage(const JSON& entry);
    static std::optional<CloudFile> listedFile(const JSON& entry);

    // A part address that may be fetched: https with a host, or http to this machine's loopback.
    static bool acceptablePartAddress(const QUrl& address);
    // The headers of an address entry that may be sent: string values only, nothing with CR, LF or NUL, no
    // name that is not an HTTP token, no hop-by-hop or framing header.
    static QList<Net::Header> partHeaders(const JSON* headers);

private:
    JSON call(const QString& kind, const QString& name, const JSON& args);
    QByteArray download(const CloudFile& file, qint64 count);

    std::shared_ptr<AuthClient> auth;
    Net::Session& session;
    QString cacheFolder;
    qint64 maxBytes;
};
