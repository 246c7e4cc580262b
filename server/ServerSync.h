#pragma once
// The backend's sync functions: each user's folders, notes, decks, cards and reviews with their owner and
// update time, note bodies with versions, and a change log read from a decimal cursor. "sync:push" applies a
// device's changes and answers each operation once (a repeated operation gets its first answer again),
// "sync:pull" pages through the log, "sync:getContent" gives a body, "sync:changed" a mark that moves with
// every change. "versions:save" keeps a version of a note with its time, author and word count,
// "versions:list" lists a note's versions (newest first) and "versions:get" gives one
// (ServerSyncVersions.cpp). Every device of a user shares that user's data.

#include "ServerState.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

namespace LocalServer {

class SyncModule : public Module {
public:
    // What happens to a body pushed over another version than the one stored.
    enum class ContentPolicy {
        stale,          // answered "stale"; the device keeps its text aside and takes the stored one
        merge,          // both texts kept, one after the other, answered "applied" with "merged"
        lastWriterWins, // the pushed text replaces the stored one
    };

    // A user's plan.
    struct Limits {
        std::optional<qsizetype> notes;        // notes kept at most (PLAN_LIMIT beyond)
        std::optional<qsizetype> storageChars; // characters of bodies kept at most (STORAGE_LIMIT beyond)
    };

    struct Body {
        QString json;
        qint64 version = 0;
    };

    // A kept version of a note.
    struct Version {
        QString id;
        QString json;
        double createdAt = 0; // milliseconds
        QString authorName;
        qint64 wordCount = 0;
        QString kind; // "auto", "restore", …
    };

    static constexpr qsizetype maxBodyChars = 1'000'000; // CONTENT_TOO_LARGE beyond

    QString name() const override { return QStringLiteral("sync"); }
    void install(State& server) override;
    QJsonValue save() const override;
    void load(const QJsonValue& saved) override;

    ContentPolicy policy = ContentPolicy::stale;
    QHash<QString, Limits> limits; // by user id

    // What a user has, as the backend holds it.
    std::optional<QJsonObject> row(const QString& user, const QString& kind, const QString& id) const;
    QList<QJsonObject> rows(const QString& user, const QString& kind) const;
    std::optional<Body> body(const QString& user, const QString& noteId) const;
    // The JSON texts of a note's versions, oldest first.
    QStringList versions(const QString& user, const QString& noteId) const;
    QList<Version> versionList(const QString& user, const QString& noteId) const;
    // Who owns a record the user has: the user, or whoever shared it with them; empty when it is not there.
    QString owner(const QString& user, const QString& kind, const QString& id) const;
    // Operations answered so far (replays not counted).
    qint64 applied(const QString& user) const;

    // Changes made elsewhere (another device, the web): logged like pushed ones.
    void put(const QString& user, const QString& kind, const QJsonObject& row, const QString& owner = {});
    void putBody(const QString& user, const QString& noteId, const QString& json);
    void purge(const QString& user, const QString& kind, const QString& id);
    // A note, or a folder with everything below it, that was shared with the user and no longer is.
    void unshare(const QString& user, const QString& rootKind, const QString& rootId);
    // Every cursor handed out so far becomes unknown: the next pull is told to start again.
    void forgetCursors(const QString& user);

private:
    enum Kind { folder, note, deck, card, review, kindCount };

    struct Record {
        QByteArray row; // compact JSON
        double updatedAt = 0;
        QString owner;
        qint64 seq = 0; // its place in the change log
    };

    // One line of the change log; the current state of what it names is read when it is pulled.
    struct Change {
        enum class Type { record, purged, unshared } type = Type::record;
        QString kind; // the record's kind, or the unshared root's
        QString id;
    };

    struct UserData {
        QHash<QString, Record> records[kindCount]; // by id
        QHash<QString, Body> bodies;               // by note id
        // The last version of each body removed with its note: a body made again goes on from there, so that
        // one note's versions never repeat and a device holding the old text sees that it is old.
        QHash<QString, qint64> lastVersions;
        std::map<qint64, Change> log;
        QHash<QString, qint64> tombstones;       // "kind:id" of purged and unshared records → log seq
        QHash<QString, QJsonObject> outcomes;    // by operation id
        QHash<QString, QList<Version>> versions; // by note id, oldest first
        qint64 floor = 0;                        // cursors below this are unknown
        qint64 applied = 0;
    };

    static std::optional<Kind> kindOf(const QString& kind);
    // The stored body of a note, or a new one that goes on from the last version it had.
    static Body& bodyOf(UserData& data, const QString& noteId);
    static QString kindName(Kind kind);

    UserData& data(const QString& user) { return users[user]; }
    const UserData* find(const QString& user) const;
    // Moves a record (or a tombstone) to the end of the log.
    qint64 logChange(UserData& data, Change change);
    void store(UserData& data, Kind kind, const QString& id, const QByteArray& row, double updatedAt,
               const QString& owner);
    void remove(UserData& data, Kind kind, const QString& id, Change::Type why, const QString& rootKind = {});

    QJsonObject pushItem(const QString& user, const QJsonObject& item);
    QJsonObject pushRow(const QString& user, Kind kind, const QJsonObject& row);
    QJsonObject pushContent(const QString& user, const QJsonObject& item);
    QJsonObject pull(const QString& user, const QJsonValue& cursor, int limit);

    void installVersions(State& state);
    Version makeVersion(const QString& user, const QString& json, const QString& kind) const;
    static QJsonObject savedVersion(const Version& version);
    static Version loadedVersion(const QJsonValue& saved);

    QHash<QString, UserData> users;
    qint64 nextSeq = 1;
    State* server = nullptr;
};

} // namespace LocalServer
