// The versions the backend keeps of each note: saved after a sync run ("auto") and before a restore
// ("restore"), listed newest first with their time, author and word count, and read back one at a time.
#include "ServerSync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace LocalServer {

namespace {

// The words of a document's text nodes; each block ends a word.
void collectText(const QJsonValue& node, QString& out) {
    // A value that is not an object reads as an empty one, and a node without content has no
    // children, so the recursion ends at the leaves without a special case.
    const QJsonObject object = node.toObject();
    if (object.value("type").toString() == u"text") out += object.value("text").toString();
    for (const QJsonValue& child : object.value("content").toArray())
        collectText(child, out);
    // Without the space, a heading "To do" followed by a paragraph "buy milk" would run together
    // as "To dobuy milk" and count three words instead of four.
    out += u' ';
}

// Runs of spaces left by nested nodes count as one gap, and empty parts at the ends are dropped.
// Text that is not a JSON object counts 0 words.
qint64 wordsOf(const QString& json) {
    QString text;
    collectText(QJsonDocument::fromJson(json.toUtf8()).object(), text);
    static const QRegularExpression gaps(QStringLiteral("\\s+"));
    return text.split(gaps, Qt::SkipEmptyParts).size();
}

} // namespace

void SyncModule::installVersions(State& state) {
    state.define("mutation", "versions:save", [this](Call& call) {
        const QJsonObject args = call.args.toObject();
        const QString noteId = args.value("noteId").toString();
        if (noteId.isEmpty() || !args.value("json").isString())
            return Answer::refuse(QStringLiteral("BAD_REQUEST"),
                                  QStringLiteral("A version needs a note and a body."));
        const QString kind =
            args.value("kind").isString() ? args.value("kind").toString() : QStringLiteral("auto");
        // The time, author and word count are fixed now, so listing needs no parsing and a later
        // change of the author's name does not alter old versions.
        const Version made = makeVersion(call.user, args.value("json").toString(), kind);
        // Appending keeps each list oldest first, which versions:list and versions() depend on.
        data(call.user).versions[noteId].append(made);
        // Versions do not pass through logChange(), so the dirty mark is set here. For the same
        // reason saving one moves no cursor and does not show in sync:changed.
        if (server) server->dirty = true;
        return Answer::success(QJsonObject{{"id", made.id}});
    });
    state.define("query", "versions:list", [this](Call& call) {
        const QString noteId = call.args.toObject().value("noteId").toString();
        if (noteId.isEmpty()) return Answer::refuse(QStringLiteral("BAD_REQUEST"), QStringLiteral("noteId"));
        QJsonArray listed;
        const QList<Version> kept = versionList(call.user, noteId);
        // Walked backwards to put the newest first. The texts are left out; a device fetches one
        // through versions:get.
        for (auto v = kept.crbegin(); v != kept.crend(); ++v)
            listed.append(QJsonObject{{"id", v->id},
                                      {"createdAt", v->createdAt},
                                      {"authorName", v->authorName},
                                      {"wordCount", double(v->wordCount)},
                                      {"kind", v->kind}});
        return Answer::success(QJsonObject{{"versions", listed}});
    });
    state.define("query", "versions:get", [this](Call& call) {
        const QString id = call.args.toObject().value("versionId").toString();
        // The request names no note, so all of this user's lists are searched. An id that belongs
        // to another user is answered like one that does not exist.
        if (const UserData* d = find(call.user))
            for (const QList<Version>& kept : d->versions)
                for (const Version& version : kept)
                    if (version.id == id)
                        return Answer::success(QJsonObject{{"id", id}, {"json", version.json}});
        return Answer::refuse(QStringLiteral("NOT_FOUND"), QStringLiteral("No such version."), 404);
    });
}

SyncModule::Version SyncModule::makeVersion(const QString& user, const QString& json,
                                            const QString& kind) const {
    Version made;
    made.id = QStringLiteral("ver_") + State::randomToken(12);
    made.json = json;
    // Whole milliseconds, rounded down: 12.3456 seconds becomes 12345. Before install() there is
    // no server, which leaves the time at 0 and the author empty.
    made.createdAt = server ? std::floor(server->now() * 1000) : 0;
    if (const User* author = server ? server->user(user) : nullptr)
        made.authorName = (author->firstName + u' ' + author->lastName).trimmed();
    made.wordCount = wordsOf(json);
    made.kind = kind;
    return made;
}

// An unknown user or note gives an empty list, so callers cannot tell the two apart.
QList<SyncModule::Version> SyncModule::versionList(const QString& user, const QString& noteId) const {
    const UserData* d = find(user);
    return d ? d->versions.value(noteId) : QList<Version>();
}

QStringList SyncModule::versions(const QString& user, const QString& noteId) const {
    QStringList texts;
    for (const Version& version : versionList(user, noteId))
        texts << version.json;
    return texts;
}

// The field names must match those read by loadedVersion(). The word count is stored as a JSON
// number and cast back there.
QJsonObject SyncModule::savedVersion(const Version& version) {
    return {{"id", version.id},
            {"json", version.json},
            {"createdAt", version.createdAt},
            {"authorName", version.authorName},
            {"wordCount", double(version.wordCount)},
            {"kind", version.kind}};
}

SyncModule::Version SyncModule::loadedVersion(const QJsonValue& saved) {
    // Files from before versions had details hold the text alone.
    if (saved.isString())
        return Version{QStringLiteral("ver_") + State::randomToken(12), saved.toString(), 0, {},
                       wordsOf(saved.toString()), {}};
    const QJsonObject o = saved.toObject();
    return Version{o.value("id").toString(),
                   o.value("json").toString(),
                   o.value("createdAt").toDouble(),
                   o.value("authorName").toString(),
                   qint64(o.value("wordCount").toDouble()),
                   o.value("kind").toString()};
}

} // namespace LocalServer
