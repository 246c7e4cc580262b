/*
 * Keeps each user's files and a log of ink chunks in memory and hands the files out in parts. A
 * client learns of ink through since() and of other files through list(), asks addresses() for a
 * URL and headers for each part, and fetches them from storagePart() or r2Part(), which both end
 * in part(). The two storages differ in how a fetch proves itself: one by a random token
 * remembered in the grants, the other by a signature worked out again from the key. install() has
 * to come before any address is given, as it sets the server and the signing key.
 */
#include "ServerInk.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace LocalServer {

namespace {

// addresses() hands these headers out and the part handlers look for them again, so both sides
// must use the same constants.
const QByteArray storageHeader = "x-storage-token";
const QByteArray r2Header = "x-amz-content-sha256";
const QByteArray r2HeaderValue = "UNSIGNED-PAYLOAD";

// A JSON number that is a whole number within [min, max].
std::optional<qint64> whole(const QJsonValue& value, qint64 min, qint64 max) {
    // JSON numbers arrive as doubles: 3.0 passes, while 3.5 and the string "3" do not. The
    // callers' bounds go no higher than 2^52, where a double still holds every whole number
    // exactly.
    if (!value.isDouble()) return std::nullopt;
    const double x = value.toDouble();
    if (!std::isfinite(x) || x != std::floor(x) || x < double(min) || x > double(max)) return std::nullopt;
    return qint64(x);
}

Http::Response refused(int status, const QByteArray& text) {
    return Http::Response::text(status, text);
}

} // namespace

qint64 InkModule::File::partCount() const {
    // An empty file still has one part, an empty one, so a client can ask for index 0 as with
    // other files.
    if (partSize <= 0 || bytes.isEmpty()) return 1;
    // Rounds up: 10 bytes in parts of 4 give (10 + 3) / 4 = 3.
    return (bytes.size() + partSize - 1) / partSize;
}

void InkModule::install(State& state) {
    // The functions defined below hold `this`, so the module must live as long as the state may
    // call them.
    server = &state;
    // A key that is already there is kept, so addresses signed with it go on working.
    if (signingKey.isEmpty()) signingKey = State::randomToken(32).toLatin1();
    state.define(QStringLiteral("query"), QStringLiteral("ink:since"),
                 [this](Call& call) { return since(call); });
    state.define(QStringLiteral("query"), QStringLiteral("filesCloud:list"),
                 [this](Call& call) { return list(call); });
    state.define(QStringLiteral("query"), QStringLiteral("filesCloud:partDownloads"),
                 [this](Call& call) { return addresses(call, false); });
    state.define(QStringLiteral("mutation"), QStringLiteral("filesR2:readUrls"),
                 [this](Call& call) { return addresses(call, true); });
    state.defineAction(QStringLiteral("storage/part"),
                       [this](const Http::Request& request, State&) { return storagePart(request); });
    state.defineAction(QStringLiteral("r2/object"),
                       [this](const Http::Request& request, State&) { return r2Part(request); });
}

QString InkModule::putFile(const QString& user, const QString& noteId, const QByteArray& bytes,
                           qint64 partSize, bool r2) {
    // A part size below 1 is raised to 1, because part() reads from index * partSize and a size of
    // 0 would give nothing.
    File file{QStringLiteral("file_") + State::randomToken(12),
              noteId,
              bytes,
              std::max<qint64>(partSize, 1),
              r2,
              false};
    users[user].files.insert(file.id, file);
    // An r2 address carries only the file id, so r2Part() needs this to find whose file it is.
    if (r2) r2Owners.insert(file.id, user);
    if (server) server->dirty = true;
    return file.id;
}

QString InkModule::putInk(const QString& user, const QString& noteId, const QString& pageId,
                          const QByteArray& chunk, qint64 partSize, bool r2) {
    const QString id = putFile(user, noteId, chunk, partSize, r2);
    UserInk& ink = users[user];
    // Marked once the file is stored; from then on list() passes over it and only since() reports
    // it.
    ink.files[id].ink = true;
    // One counter serves all users and notes, so the numbers within a note rise but may have gaps.
    // Appending keeps each log in rising order, which since() relies on.
    ink.log.append({nextSeq++, noteId, pageId, id});
    return id;
}

// The pointer leads into the stored files, so do not keep it across a call that adds or loads
// files.
const InkModule::File* InkModule::file(const QString& user, const QString& id) const {
    const auto found = users.constFind(user);
    if (found == users.constEnd()) return nullptr;
    const auto file = found->files.constFind(id);
    return file == found->files.constEnd() ? nullptr : &*file;
}

bool InkModule::hasFiles(const QString& user) const {
    const auto found = users.constFind(user);
    return found != users.constEnd() && !found->files.isEmpty();
}

QJsonObject InkModule::describe(const File& file) const {
    return {{"partSize", double(file.partSize)},
            {"partCount", double(file.partCount())},
            {"backend", file.r2 ? "r2" : "convex"}};
}

Answer InkModule::since(const Call& call) const {
    const QJsonObject args = call.args.toObject();
    const QString noteId = args.value("noteId").toString();
    const std::optional<qint64> seq = whole(args.value("seq"), 0, qint64(1) << 52);
    if (noteId.isEmpty() || !seq) return Answer::refuse(QStringLiteral("BAD_REQUEST"), "noteId and seq");

    // `seq` is the client's place in the log. With entries 3, 5 and 8 of a note and seq 3, the
    // answer holds 5 and 8 and gives seq 8; asking with 8 finds nothing and gives 8 back.
    QJsonArray pages;
    qint64 last = *seq;
    bool more = false;
    const auto found = users.constFind(call.user);
    if (found != users.constEnd())
        for (const Logged& entry : found->log) {
            if (entry.noteId != noteId || entry.seq <= *seq) continue;
            // Looked at only when another entry fits, so a page that is exactly full with nothing
            // behind it does not claim more.
            if (pages.size() == inkPage) {
                more = true;
                break;
            }
            QJsonObject page = describe(found->files.value(entry.fileId));
            page.insert("pageId", entry.pageId);
            page.insert("fileId", entry.fileId);
            pages.append(page);
            last = entry.seq;
        }
    return Answer::success(QJsonObject{{"pages", pages}, {"seq", double(last)}, {"hasMore", more}});
}

Answer InkModule::list(const Call& call) const {
    const QJsonObject args = call.args.toObject();
    const QString noteId = args.value("noteId").toString();
    if (noteId.isEmpty()) return Answer::refuse(QStringLiteral("BAD_REQUEST"), "noteId");
    const QString after = args.value("after").toString();

    QList<const File*> files;
    const auto found = users.constFind(call.user);
    if (found != users.constEnd())
        for (const File& file : found->files)
            if (file.noteId == noteId && !file.ink && file.id > after) files << &file;
    // The ids serve as the place to go on from, so the files must be in id order before the page
    // is cut.
    std::sort(files.begin(), files.end(), [](const File* a, const File* b) { return a->id < b->id; });

    QJsonArray page;
    for (const File* file : files.mid(0, listPage)) {
        QJsonObject entry = describe(*file);
        entry.insert("id", file->id);
        page.append(entry);
    }
    // One file more than a page holds makes `next` the last id given, and the following call,
    // which takes only greater ids, starts with the file left over. A null means the list is
    // complete.
    const QJsonValue next = files.size() > listPage ? QJsonValue(files[listPage - 1]->id) : QJsonValue();
    return Answer::success(QJsonObject{{"files", page}, {"next", next}});
}

Answer InkModule::addresses(const Call& call, bool r2) {
    const QJsonObject args = call.args.toObject();
    const File* stored = file(call.user, args.value("fileId").toString());
    if (!stored) return Answer::refuse(QStringLiteral("NOT_FOUND"), "No such file.");
    // `r2` tells which backend function was called; each one serves only the files of its own
    // storage.
    if (stored->r2 != r2) return Answer::refuse(QStringLiteral("BAD_REQUEST"), "Another storage holds it.");
    // A missing or unfit partSize gives an empty optional, which also differs from the stored
    // size. Client and server have to agree on it, or an index would mean different bytes to each.
    if (r2 && whole(args.value("partSize"), 1, qint64(1) << 40) != stored->partSize)
        return Answer::refuse(QStringLiteral("BAD_REQUEST"), "partSize");
    const QJsonArray indexes = args.value("indexes").toArray();
    if (!args.value("indexes").isArray() || indexes.size() > maxIndexes)
        return Answer::refuse(QStringLiteral("BAD_REQUEST"), "indexes");

    QJsonArray entries;
    for (const QJsonValue& value : indexes) {
        // With 10 bytes in parts of 4, indexes 0 to 2 pass and 3 is refused. One bad index refuses
        // the whole call.
        const std::optional<qint64> index = whole(value, 0, stored->partCount() - 1);
        if (!index) return Answer::refuse(QStringLiteral("BAD_REQUEST"), "No such part.");
        QUrl url = server->address;
        QJsonObject headers;
        if (r2) {
            // The index is part of what is signed, so a signature for "file_x/0" does not open
            // "file_x/1".
            const QString key = stored->id + u'/' + QString::number(*index);
            url.setPath(QStringLiteral("/r2/object"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("key"), key);
            query.addQueryItem(QStringLiteral("X-Amz-Expires"), QStringLiteral("600"));
            query.addQueryItem(QStringLiteral("X-Amz-Signature"), signature(key));
            url.setQuery(query);
            headers.insert(QString::fromLatin1(r2Header), QString::fromLatin1(r2HeaderValue));
        } else {
            // The token travels in a header, not in the URL, so the URL alone does not fetch the
            // part.
            const QString token = State::randomToken(18);
            grants.insert(token, Grant{call.user, stored->id, *index});
            url.setPath(QStringLiteral("/storage/part"));
            url.setQuery(QStringLiteral("id=%1&n=%2").arg(stored->id).arg(*index));
            headers.insert(QString::fromLatin1(storageHeader), token);
        }
        entries.append(QJsonObject{{"index", double(*index)}, {"url", url.toString()}, {"headers", headers}});
    }
    return Answer::success(entries);
}

// An HMAC over the key, as hex digits that need no escaping in a URL. Nothing is stored for it:
// r2Part() computes it again and compares.
QString InkModule::signature(const QString& key) const {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(key.toUtf8(), signingKey, QCryptographicHash::Sha256).toHex());
}

Http::Response InkModule::storagePart(const Http::Request& request) const {
    if (request.method != "GET") return refused(405, "Method not allowed");
    const QUrlQuery query = request.query();
    // The user comes from the grant, never from the request, and both id and n must be those the
    // token was given for. The grant stays after use, so a fetch can be repeated.
    const auto grant = grants.constFind(QString::fromUtf8(request.header(storageHeader)));
    if (grant == grants.constEnd() || grant->fileId != query.queryItemValue(QStringLiteral("id")) ||
        QString::number(grant->index) != query.queryItemValue(QStringLiteral("n")))
        return refused(403, "Forbidden");
    return part(grant->user, grant->fileId, grant->index);
}

Http::Response InkModule::r2Part(const Http::Request& request) const {
    if (request.method != "GET") return refused(405, "Method not allowed");
    const QUrlQuery query = request.query();
    // The key was signed in plain form, so it has to be fully decoded, its "/" included, before
    // the signature is worked out again.
    const QString key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    if (request.header(r2Header) != r2HeaderValue ||
        query.queryItemValue(QStringLiteral("X-Amz-Signature")) != signature(key))
        return refused(403, "SignatureDoesNotMatch");
    const qsizetype slash = key.indexOf(u'/');
    const QString fileId = key.left(slash);
    bool number = false;
    const qint64 index = key.mid(slash + 1).toLongLong(&number);
    // A key without a "/" is sorted out only here, after the split above. The range of the index
    // is left to part().
    if (slash < 0 || !number || !r2Owners.contains(fileId)) return refused(404, "NoSuchKey");
    return part(r2Owners.value(fileId), fileId, index);
}

Http::Response InkModule::part(const QString& user, const QString& fileId, qint64 index) const {
    const File* stored = file(user, fileId);
    if (!stored || index < 0 || index >= stored->partCount()) return refused(404, "Not found");
    // mid() stops at the end of the file, so the last part may be shorter: of 10 bytes in parts of
    // 4, index 2 gives bytes 8 and 9.
    Http::Response response{200, {}, stored->bytes.mid(index * stored->partSize, stored->partSize)};
    response.setHeader("Content-Type", "application/octet-stream");
    return response;
}

// The bytes are written as Base64 because a JSON string cannot hold raw bytes. The grants are not
// written, so a storage token does not outlive a restart.
QJsonValue InkModule::save() const {
    QJsonObject saved;
    for (auto user = users.constBegin(); user != users.constEnd(); ++user) {
        QJsonArray files, log;
        for (const File& file : user->files)
            files.append(QJsonObject{{"id", file.id},
                                     {"noteId", file.noteId},
                                     {"bytes", QString::fromLatin1(file.bytes.toBase64())},
                                     {"partSize", double(file.partSize)},
                                     {"r2", file.r2},
                                     {"ink", file.ink}});
        for (const Logged& entry : user->log)
            log.append(QJsonObject{{"seq", double(entry.seq)},
                                   {"noteId", entry.noteId},
                                   {"pageId", entry.pageId},
                                   {"fileId", entry.fileId}});
        saved.insert(user.key(), QJsonObject{{"files", files}, {"log", log}});
    }
    return QJsonObject{{"users", saved}, {"nextSeq", double(nextSeq)}};
}

// Adds to what the module holds: a file of the same id is replaced but log entries are appended,
// so load into an empty module. Missing or unfit numbers fall back to a default instead of failing
// the load.
void InkModule::load(const QJsonValue& saved) {
    const QJsonObject object = saved.toObject();
    nextSeq = std::max<qint64>(1, whole(object.value("nextSeq"), 1, qint64(1) << 52).value_or(1));
    const QJsonObject saveUsers = object.value("users").toObject();
    for (auto user = saveUsers.constBegin(); user != saveUsers.constEnd(); ++user) {
        UserInk& ink = users[user.key()];
        for (const QJsonValue& value : user->toObject().value("files").toArray()) {
            const QJsonObject f = value.toObject();
            File file{f.value("id").toString(),
                      f.value("noteId").toString(),
                      QByteArray::fromBase64(f.value("bytes").toString().toLatin1()),
                      whole(f.value("partSize"), 1, qint64(1) << 40).value_or(1),
                      f.value("r2").toBool(),
                      f.value("ink").toBool()};
            // The owners are not saved on their own; they are built again from each file's r2
            // flag.
            if (file.r2) r2Owners.insert(file.id, user.key());
            ink.files.insert(file.id, file);
        }
        for (const QJsonValue& value : user->toObject().value("log").toArray()) {
            const QJsonObject e = value.toObject();
            // An entry whose number cannot be read gets 0, and since() never reports it, as it
            // gives only entries above a seq of at least 0.
            ink.log.append({whole(e.value("seq"), 0, qint64(1) << 52).value_or(0),
                            e.value("noteId").toString(), e.value("pageId").toString(),
                            e.value("fileId").toString()});
        }
    }
}

} // namespace LocalServer
