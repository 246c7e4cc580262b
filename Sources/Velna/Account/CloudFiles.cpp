/*
 * Finds a note's stored files and turns one of them into its bytes. The two listings follow the
 * backend's cursor from reply to reply and build CloudFile records through the static entry
 * readers. Such a record then goes to bytes, which checks it against the bounds, tries the cache
 * folder and only on a miss starts a download of the parts, joined in index order. The listings
 * skip an entry they cannot read, while a download throws at the first part it cannot use, since a
 * gap would spoil the whole file. The session is held by reference and must outlive the object.
 */
#include "CloudFiles.h"

#include "AuthClient.h"
#include "BackendCall.h"
#include "CheckedWhole.h"
#include "Endpoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

const JSON* member(const JSONObject& object, const char* key) {
    return object.find(QString::fromLatin1(key));
}

std::optional<QString> stringMember(const JSONObject& object, const char* key) {
    const JSON* value = member(object, key);
    if (!value || !value->stringPtr()) return std::nullopt;
    return *value->stringPtr();
}

// A missing "backend", or one that is not a string, compares unequal and so counts as not r2.
bool isR2(const JSONObject& object) {
    return stringMember(object, "backend") == u"r2";
}

// A whole number from a member that may be missing: absent when missing or not a number gives the fallback;
// a number that cannot be one (infinite, NaN, out of range) gives nothing.
std::optional<qint64> wholeOr(const JSON* value, qint64 fallback, qint64 min) {
    // The fallback is returned as given, without being held against `min`.
    if (!value || !value->number()) return fallback;
    return checkedWhole(value, min);
}

// Bytes above 127 fall outside every range here, so a name with non-ASCII letters is refused once
// it is UTF-8.
bool isToken(QByteArrayView name) {
    if (name.isEmpty()) return false;
    static const QByteArray extra = "!#$%&'*+-.^_`|~";
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              extra.contains(c)))
            return false;
    return true;
}

bool isHopByHop(const QByteArray& name) {
    static const QList<QByteArray> names = {
        "connection", "keep-alive",    "proxy-authenticate", "proxy-authorization", "proxy-connection",
        "te",         "trailer",       "trailers",           "transfer-encoding",   "upgrade",
        "host",       "content-length"};
    // The list is all lower case, so the name is lowered first: "Host" and "HOST" both match.
    return names.contains(name.toLower());
}

} // namespace

CloudFiles::CloudFiles(std::shared_ptr<AuthClient> auth, Net::Session& session, QString cacheFolder,
                       qint64 maxBytes)
    : auth(std::move(auth)), session(session), cacheFolder(std::move(cacheFolder)), maxBytes(maxBytes) {}

QString CloudFiles::cacheFolderBeside(const QString& libraryFile) {
    // The library file's own name is dropped: "/a/b/notes.db" gives "/a/b/files".
    return QDir(QFileInfo(libraryFile).absolutePath()).filePath(QStringLiteral("files"));
}

std::optional<QString> CloudFiles::cachePath(const QString& folder, const QString& fileId) {
    // The whole id: "$" alone would also match before a final line feed.
    static const QRegularExpression safe(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
    // The id becomes a file name, so dots and separators must not get through: "../x" matches
    // nothing and cannot lead out of the folder.
    if (!safe.match(fileId).hasMatch()) return std::nullopt;
    return QDir(folder).filePath(fileId);
}

std::optional<CloudFiles::InkPage> CloudFiles::inkPage(const JSON& entry) {
    const JSONObject* object = entry.objectPtr();
    if (!object) return std::nullopt;
    const std::optional<QString> pageId = stringMember(*object, "pageId");
    const std::optional<QString> fileId = stringMember(*object, "fileId");
    if (!pageId || !fileId) return std::nullopt;
    const JSON* size = member(*object, "partSize");
    // Without a numeric "partSize" the entry's "bytes" stands in. For a file of several parts that
    // is more than one part holds, so later code may use it only as an upper bound.
    if (!size || !size->number()) size = member(*object, "bytes");
    const std::optional<qint64> partSize = wholeOr(size, 0, 0);
    // The lowest possible minimum lets zero and negative counts through here; bytes() raises them
    // to one part. Only a number that is no whole number at all drops the entry.
    const std::optional<qint64> partCount =
        wholeOr(member(*object, "partCount"), 1, std::numeric_limits<qint64>::min());
    if (!partSize || !partCount) return std::nullopt;
    return InkPage{*pageId, CloudFile{*fileId, *partSize, *partCount, isR2(*object)}};
}

std::optional<CloudFile> CloudFiles::listedFile(const JSON& entry) {
    const JSONObject* object = entry.objectPtr();
    if (!object) return std::nullopt;
    const std::optional<QString> id = stringMember(*object, "id");
    if (!id) return std::nullopt;
    const std::optional<qint64> partSize = wholeOr(member(*object, "partSize"), 0, 0);
    const std::optional<qint64> partCount =
        wholeOr(member(*object, "partCount"), 1, std::numeric_limits<qint64>::min());
    if (!partSize || !partCount) return std::nullopt;
    return CloudFile{*id, *partSize, *partCount, isR2(*object)};
}

bool CloudFiles::acceptablePartAddress(const QUrl& address) {
    if (!address.isValid() || address.isRelative() || address.host().isEmpty()) return false;
    if (address.scheme() == u"https") return true;
    return address.scheme() == u"http" && Endpoints::isLoopback(address);
}

QList<Net::Header> CloudFiles::partHeaders(const JSON* headers) {
    QList<Net::Header> out;
    const JSONObject* object = headers ? headers->objectPtr() : nullptr;
    if (!object) return out;
    for (const auto& [key, value] : object->pairs()) {
        const QString* text = value.stringPtr();
        // One unusable header is left out on its own; the others are still sent and the part is
        // still fetched.
        if (!text) continue;
        const QByteArray name = key.toUtf8(), field = text->toUtf8();
        if (!isToken(name) || isHopByHop(name)) continue;
        // A line break inside a value would end the header early and let the rest pass as another
        // header.
        if (field.contains('\r') || field.contains('\n') || field.contains('\0')) continue;
        out.append({name, field});
    }
    return out;
}

JSON CloudFiles::call(const QString& kind, const QString& name, const JSON& args) {
    // The Backend borrows the client and the session, so it is made for this one call and not
    // kept.
    Backend backend = auth->backend(session);
    return backend.call(kind, name, args);
}

QHash<QString, CloudFile> CloudFiles::inkHeads(const QString& noteId) {
    QHash<QString, CloudFile> heads;
    // The log is read from 0, and each reply's "seq" is where the next request starts. Replies
    // come in log order and insert() replaces, which is how a page's later entry wins.
    qint64 seq = 0;
    for (int requests = 1;; ++requests) {
        const JSON reply =
            call(QStringLiteral("query"), QStringLiteral("ink:since"),
                 BackendCall::arguments({{QStringLiteral("noteId"), noteId}, {QStringLiteral("seq"), seq}}));
        const JSONObject* object = reply.objectPtr();
        if (!object) return heads;
        if (const JSON* pages = member(*object, "pages"); pages && pages->arrayPtr())
            for (const JSON& entry : *pages->arrayPtr())
                if (std::optional<InkPage> page = inkPage(entry)) heads.insert(page->pageId, page->file);
        if (const std::optional<qint64> next = checkedWhole(member(*object, "seq"))) seq = *next;
        const JSON* more = member(*object, "hasMore");
        // Anything but a true "hasMore" ends the walk. So does the request cap, which also stops a
        // log whose "seq" never moves; what was gathered by then is returned without an error.
        if (!more || more->boolean() != true || requests >= maxInkRequests) return heads;
    }
}

QHash<QString, CloudFile> CloudFiles::noteFiles(const QString& noteId) {
    QHash<QString, CloudFile> files;
    std::optional<QString> after;
    for (int requests = 1;; ++requests) {
        BackendCall::Args args = {{QStringLiteral("noteId"), noteId}};
        // The first request leaves "after" out altogether; later ones carry the "next" of the
        // reply before.
        if (after) args.append({QStringLiteral("after"), *after});
        const JSON reply =
            call(QStringLiteral("query"), QStringLiteral("filesCloud:list"), BackendCall::arguments(args));
        const JSONObject* object = reply.objectPtr();
        if (!object) return files;
        if (const JSON* listed = member(*object, "files"); listed && listed->arrayPtr())
            for (const JSON& entry : *listed->arrayPtr())
                if (std::optional<CloudFile> file = listedFile(entry)) files.insert(file->id, *file);
        after = stringMember(*object, "next");
        if (!after || requests >= maxListRequests) return files;
    }
}

QByteArray CloudFiles::bytes(const CloudFile& file) {
    const std::optional<QString> path = cachePath(cacheFolder, file.id);
    if (!path) throw NetError::bad(QStringLiteral("file id"));
    const qint64 count = std::max<qint64>(file.partCount, 1);
    // The part size may be the whole file's size standing in for it, so only what it says of every case
    // bounds the file here: no part, and no file, is larger. The parts' bytes are counted as they come.
    if (count > maxParts || file.partSize < 0 || file.partSize > maxBytes)
        throw NetError::bad(QStringLiteral("file size"));

    // A cache copy of no bytes is never written, so one found is no copy at all.
    QFile cached(*path);
    // A file that does not exist has size 0, and one that cannot be opened or read falls through
    // to the download as well.
    if (cached.size() > 0 && cached.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = cached.readAll();
        if (!bytes.isEmpty()) return bytes;
    }

    const QByteArray bytes = download(file, count);
    // Caching is a bonus: when the folder or the file cannot be written, the bytes are still
    // returned. QSaveFile puts the file under its final name only at commit(), so a short write
    // leaves no partial copy for a later call to take as complete.
    if (!bytes.isEmpty() && QDir().mkpath(cacheFolder)) {
        QSaveFile out(*path);
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()) out.commit();
    }
    return bytes;
}

QByteArray CloudFiles::download(const CloudFile& file, qint64 count) {
    QByteArray joined;
    // With 20 parts the batches are 0-7, 8-15 and 16-19; `last` is one past the batch's end.
    for (qint64 first = 0; first < count; first += batchSize) {
        const qint64 last = std::min(count, first + batchSize);
        JSONArray indexes;
        for (qint64 i = first; i < last; ++i)
            indexes.append(JSON(i));
        BackendCall::Args args = {{QStringLiteral("fileId"), file.id}, {QStringLiteral("indexes"), indexes}};
        if (file.r2) args.append({QStringLiteral("partSize"), file.partSize});
        const JSON reply = file.r2 ? call(QStringLiteral("mutation"), QStringLiteral("filesR2:readUrls"),
                                          BackendCall::arguments(args))
                                   : call(QStringLiteral("query"), QStringLiteral("filesCloud:partDownloads"),
                                          BackendCall::arguments(args));

        // The reply names exactly the batch's parts, each once; they are fetched in their order.
        const JSONArray* entries = reply.arrayPtr();
        // The right number of entries, each in range and none repeated, together prove that no
        // part is missing. For the second batch of 10 parts that means two entries, 8 and 9.
        if (!entries || entries->size() != last - first) throw NetError::bad(QStringLiteral("part"));
        // The pointers lead into `reply`, which must therefore stay alive and unchanged until the
        // batch is fetched.
        QList<std::pair<qint64, const JSONObject*>> parts;
        QSet<qint64> seen;
        for (const JSON& entry : *entries) {
            const JSONObject* object = entry.objectPtr();
            const std::optional<qint64> index =
                object ? checkedWhole(member(*object, "index"), first, last - 1) : std::nullopt;
            if (!index || seen.contains(*index)) throw NetError::bad(QStringLiteral("part"));
            seen.insert(*index);
            parts.append({*index, object});
        }
        // The bodies are appended as they arrive, so the order of this list is the order of the
        // bytes in the file.
        std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [index, entry] : parts) {
            const std::optional<QString> url = stringMember(*entry, "url");
            Net::Request request;
            // Strict parsing makes a malformed address invalid instead of repairing it, and the
            // check below then refuses it.
            if (url) request.url = QUrl(*url, QUrl::StrictMode);
            if (!url || !acceptablePartAddress(request.url)) throw NetError::bad(QStringLiteral("part"));
            request.headers = partHeaders(member(*entry, "headers"));
            request.idleMs = partIdleMs;
            // The tighter of two limits caps the body: what the file may still grow by, or the
            // part size. With maxBytes 100 and parts of 40, after 80 bytes the budget of 20
            // applies; after 40 bytes the budget is 60 and the part size applies.
            const qint64 budget = maxBytes - joined.size();
            const bool fileBound = file.partSize <= 0 || budget < file.partSize;
            request.maxBodyBytes = fileBound ? budget : file.partSize;
            Net::Reply part;
            try {
                part = Net::send(request, session);
            } catch (const NetError& error) {
                // An overrun is reported by the limit that was hit: "file size" when the file's
                // budget was the cap, "part" when one part outgrew its stated size. Other errors
                // pass through unchanged.
                if (error == NetError::bad(QStringLiteral("too long")))
                    throw NetError::bad(fileBound ? QStringLiteral("file size") : QStringLiteral("part"));
                throw;
            }
            // The body of an error reply must not be joined into the file, so the status is
            // checked first.
            if (part.status < 200 || part.status > 299) throw NetError::bad(QStringLiteral("part status"));
            joined += part.body;
        }
    }
    return joined;
}
