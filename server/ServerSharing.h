#pragma once
// The backend's sharing functions. A note's owner shares it with people by e-mail, each with a role
// ("shares:invite", "shares:forResource", "shares:revoke"), or with anyone holding a join token
// ("links:create", listed as a share without name or e-mail), and publishes it as a public page under a slug
// ("published:forNote", "published:publish", "published:unpublish"). An invitation to someone who has an
// account hands them the note at once (it arrives in their pull); one to an unknown address stays pending.
// Revoking takes the note back (their pull says "unshared"). Pages live under the owner's public name, which
// publishing requires; a slug is 3 to 60 lower-case letters, digits and single inner hyphens, unique per
// owner, and not one of the reserved addresses or a blocked word.

#include "ServerState.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace LocalServer {

class SharingModule : public Module {
public:
    struct Share {
        QString id;
        QString owner;        // the sharing user's id
        QString noteId;       // the shared note ("resourceKind" is always "note")
        QString email;        // empty for a link
        QString user;         // the invitee's id once they have an account; empty while pending and for links
        QString role;         // "editor", "commenter" or "viewer"
        QString lang;         // of the invitation
        QString token;        // a link's join token
        double createdAt = 0; // milliseconds
    };
    struct Page {
        QString owner, noteId, slug;
        double publishedAt = 0;
    };

    static constexpr qsizetype minSlug = 3;
    static constexpr qsizetype maxSlug = 60;
    static const QStringList& reserved();
    static const QStringList& blocked();
    // The refusal code for a slug that cannot be used as it is (taken aside), or none.
    static std::optional<QString> judgeSlug(const QString& slug);

    QString name() const override { return QStringLiteral("sharing"); }
    void install(State& server) override;
    QJsonValue save() const override;
    void load(const QJsonValue& saved) override;

    // A user's public name, which pages live under; empty: none chosen yet.
    QString handle(const QString& user) const { return handles.value(user); }
    void setHandle(const QString& user, const QString& handle);
    const QList<Share>& shares() const { return shares_; }
    std::optional<Page> page(const QString& owner, const QString& noteId) const;

private:
    Answer forResource(const Call& call) const;
    Answer invite(const Call& call);
    Answer revoke(const Call& call);
    Answer link(const Call& call);
    Answer forNote(const Call& call) const;
    Answer publish(const Call& call);
    Answer unpublish(const Call& call);

    // The notes the backend keeps (ServerSharingNotes.cpp): whether the user has the note as its owner, and
    // handing a copy to another user or taking it back.
    bool owns(const QString& user, const QString& noteId) const;
    void hand(const Share& share);
    void takeBack(const Share& share);

    QJsonObject row(const Share& share) const;
    void changed();

    QList<Share> shares_;
    QList<Page> pages;
    QHash<QString, QString> handles; // user id → public name
    State* server = nullptr;
};

} // namespace LocalServer
