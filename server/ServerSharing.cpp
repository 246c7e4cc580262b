/*
 * Answers the backend functions that share a note with a person or by link and that publish it as
 * a page under a slug. Shares, pages and handles are kept in memory; save and load turn them into
 * JSON and back. A function checks its arguments and that the caller owns the note, then reads or
 * edits these lists, while revoke looks for the caller's own share instead. Edits end in
 * changed(), which marks the server's state as due for saving.
 */
#include "ServerSharing.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace LocalServer {

namespace {

const QStringList roles{QStringLiteral("editor"), QStringLiteral("commenter"), QStringLiteral("viewer")};

Answer badRequest(const QString& message) {
    return Answer::refuse(QStringLiteral("BAD_REQUEST"), message);
}

Answer notFound() {
    return Answer::refuse(QStringLiteral("NOT_FOUND"), QStringLiteral("No such note."), 404);
}

// Counts what a reader sees as one character, not UTF-16 units: "e" followed by a combining accent
// is two units but counts as 1. The finder starts at 0 and gives -1 past the end, so an empty text
// counts 0.
qsizetype characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// One address, a local part and a domain with a dot, nothing that is a space or a control.
bool plausibleEmail(const QString& email) {
    const qsizetype at = email.indexOf(u'@');
    // `at <= 0` covers both a missing "@" (-1) and an empty local part (0); comparing with the
    // last "@" refuses a second one.
    if (at <= 0 || at != email.lastIndexOf(u'@') || !email.mid(at + 1).contains(u'.')) return false;
    if (email.endsWith(u'.') || email.size() > 254) return false;
    for (const QChar c : email)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

QString fullName(const User& user) {
    return (user.firstName + u' ' + user.lastName).trimmed();
}

} // namespace

// Compared with the whole slug, so "about" is refused and "about-us" is not.
const QStringList& SharingModule::reserved() {
    static const QStringList words{"about",   "admin",   "api",   "app",     "blog",      "help",
                                   "login",   "logout",  "pages", "privacy", "settings",  "sign-in",
                                   "sign-up", "support", "terms", "velna",   "workspace", "www"};
    return words;
}

// Compared with each part between hyphens, so "my-scam-page" is refused while "scampi" passes.
const QStringList& SharingModule::blocked() {
    static const QStringList words{"phishing", "scam"};
    return words;
}

// Gives the refusal code, or nothing when the slug may be used. The form is judged first, so a
// reserved word in capitals is INVALID_SLUG, not SLUG_RESERVED.
std::optional<QString> SharingModule::judgeSlug(const QString& slug) {
    const qsizetype length = characters(slug);
    bool valid = length >= minSlug && length <= maxSlug && !slug.startsWith(u'-') && !slug.endsWith(u'-') &&
                 !slug.contains(QStringLiteral("--")) && slug == slug.toLower();
    // Goes by UTF-16 units, so a character beyond the BMP arrives as two surrogates, which pass
    // here and are judged whole in the next loop. An emoji such as U+1F600 gets through this loop
    // and fails there.
    for (qsizetype i = 0; valid && i < slug.size(); ++i) {
        const QChar c = slug[i];
        if (c == u'-' || c.isDigit() || c.isLetter() || c.isMark() || c.isSurrogate()) continue;
        valid = false;
    }
    // A letter beyond the BMP counts as a letter only when it is one.
    for (const char32_t c : slug.toUcs4())
        if (c > 0xFFFF && !QChar::isLetter(c)) valid = false;
    if (!valid) return QStringLiteral("INVALID_SLUG");
    if (reserved().contains(slug)) return QStringLiteral("SLUG_RESERVED");
    for (const QString& word : slug.split(u'-'))
        if (blocked().contains(word)) return QStringLiteral("SLUG_BLOCKED");
    return std::nullopt;
}

// The handlers capture `this`, so the module must live as long as the state can call them. The
// state is also kept for changed() and row(), which both allow for it being null before this call.
void SharingModule::install(State& state) {
    server = &state;
    state.define("query", "shares:forResource", [this](Call& call) { return forResource(call); });
    state.define("mutation", "shares:invite", [this](Call& call) { return invite(call); });
    state.define("mutation", "shares:revoke", [this](Call& call) { return revoke(call); });
    state.define("mutation", "links:create", [this](Call& call) { return link(call); });
    state.define("query", "published:forNote", [this](Call& call) { return forNote(call); });
    state.define("mutation", "published:publish", [this](Call& call) { return publish(call); });
    state.define("mutation", "published:unpublish", [this](Call& call) { return unpublish(call); });
}

// The listener looks at this flag after each request it carries out and then calls its own
// `changed` callback.
void SharingModule::changed() {
    if (server) server->dirty = true;
}

// Replaces an earlier handle of the user. publish refuses a user whose handle is empty.
void SharingModule::setHandle(const QString& user, const QString& handle) {
    handles.insert(user, handle);
    changed();
}

// Gives a copy, so editing it does not alter the stored page. A note has at most one page per
// owner, since publish edits the one it finds.
std::optional<SharingModule::Page> SharingModule::page(const QString& owner, const QString& noteId) const {
    for (const Page& p : pages)
        if (p.owner == owner && p.noteId == noteId) return p;
    return std::nullopt;
}

QJsonObject SharingModule::row(const Share& share) const {
    QJsonObject out{{"id", share.id},
                    {"resourceKind", "note"},
                    {"resourceId", share.noteId},
                    {"role", share.role},
                    {"createdAt", share.createdAt}};
    // A token marks a link; an empty one marks an invitation to a person. The row leaves the token
    // out: the owner got it in the answer of "links:create".
    if (!share.token.isEmpty()) {
        out.insert("kind", "link");
        out.insert("status", "active");
        return out;
    }
    out.insert("kind", "person");
    out.insert("email", share.email);
    const User* invitee = server ? server->user(share.user) : nullptr;
    if (invitee && !fullName(*invitee).isEmpty()) out.insert("name", fullName(*invitee));
    // `user` is filled by invite when an account with that address already exists; without it the
    // invitation shows as pending.
    out.insert("status", share.user.isEmpty() ? "pending" : "active");
    return out;
}

Answer SharingModule::forResource(const Call& call) const {
    const QJsonObject args = call.args.toObject();
    if (args.value("resourceKind").toString() != u"note") return badRequest("resourceKind");
    const QString noteId = args.value("resourceId").toString();
    if (!owns(call.user, noteId)) return notFound();
    QJsonArray rows;
    for (const Share& share : shares_)
        if (share.owner == call.user && share.noteId == noteId) rows.append(row(share));
    return Answer::success(rows);
}

Answer SharingModule::invite(const Call& call) {
    const QJsonObject args = call.args.toObject();
    const QString email = args.value("email").toString();
    const QString role = args.value("role").toString();
    if (args.value("resourceKind").toString() != u"note") return badRequest("resourceKind");
    if (!plausibleEmail(email)) return badRequest("email");
    if (!roles.contains(role)) return badRequest("role");
    const QString noteId = args.value("resourceId").toString();
    if (!owns(call.user, noteId)) return notFound();
    const User* me = call.server.user(call.user);
    if (me && me->email.compare(email, Qt::CaseInsensitive) == 0) return badRequest("That is you.");

    // Asking again changes the role of the invitation already made.
    for (Share& share : shares_)
        if (share.owner == call.user && share.noteId == noteId && share.token.isEmpty() &&
            share.email.compare(email, Qt::CaseInsensitive) == 0) {
            // The share keeps its id, address and creation time, so an id the client already holds
            // stays valid for revoke.
            share.role = role;
            share.lang = args.value("lang").toString();
            changed();
            return Answer::success(QJsonObject{{"id", share.id}});
        }
    Share share;
    share.id = QStringLiteral("share_") + State::randomToken(12);
    share.owner = call.user;
    share.noteId = noteId;
    share.email = email;
    share.role = role;
    share.lang = args.value("lang").toString();
    share.createdAt = call.server.now() * 1000;
    if (const User* invitee = call.server.userByEmail(email)) share.user = invitee->id;
    shares_.append(share);
    // Only a share with a known account is handed over; revoke mirrors this test before it calls
    // takeBack.
    if (!share.user.isEmpty()) hand(share);
    changed();
    return Answer::success(QJsonObject{{"id", share.id}});
}

Answer SharingModule::revoke(const Call& call) {
    const QString id = call.args.toObject().value("shareId").toString();
    for (qsizetype i = 0; i < shares_.size(); ++i) {
        // Another owner's share is skipped like an unknown id, so both end in the same NOT_FOUND.
        if (shares_[i].id != id || shares_[i].owner != call.user) continue;
        // Taken out as a copy because takeBack still needs its fields. By then the list no longer
        // holds the share.
        const Share gone = shares_.takeAt(i);
        if (!gone.user.isEmpty()) takeBack(gone);
        changed();
        return Answer::success();
    }
    return Answer::refuse(QStringLiteral("NOT_FOUND"), QStringLiteral("No such share."), 404);
}

// Unlike invite, this looks for no earlier entry: two calls for one note give two links, each with
// its own token and id to revoke. `email` and `user` stay empty.
Answer SharingModule::link(const Call& call) {
    const QJsonObject args = call.args.toObject();
    const QString role = args.value("role").toString();
    if (args.value("resourceKind").toString() != u"note") return badRequest("resourceKind");
    if (!roles.contains(role)) return badRequest("role");
    const QString noteId = args.value("resourceId").toString();
    if (!owns(call.user, noteId)) return notFound();
    Share share;
    share.id = QStringLiteral("share_") + State::randomToken(12);
    share.owner = call.user;
    share.noteId = noteId;
    share.role = role;
    share.token = State::randomToken(18);
    share.createdAt = call.server.now() * 1000;
    shares_.append(share);
    changed();
    return Answer::success(QJsonObject{{"token", share.token}, {"id", share.id}});
}

Answer SharingModule::forNote(const Call& call) const {
    const QString noteId = call.args.toObject().value("noteId").toString();
    if (!owns(call.user, noteId)) return notFound();
    const std::optional<Page> found = page(call.user, noteId);
    // An owned note that is not published is a success with null, which the client can tell from
    // the 404 above.
    if (!found) return Answer::success(QJsonValue::Null);
    QJsonObject record{{"noteId", noteId}, {"slug", found->slug}, {"publishedAt", found->publishedAt}};
    if (const QString name = handle(call.user); !name.isEmpty()) record.insert("handle", name);
    return Answer::success(record);
}

Answer SharingModule::publish(const Call& call) {
    const QJsonObject args = call.args.toObject();
    const QString noteId = args.value("noteId").toString();
    // toString() would turn a missing or numeric slug into an empty text, so the type is tested
    // first and answered as a bad request.
    if (!args.value("slug").isString()) return badRequest("slug");
    const QString slug = args.value("slug").toString();
    if (!owns(call.user, noteId)) return notFound();
    if (handle(call.user).isEmpty())
        return Answer::refuse(QStringLiteral("HANDLE_REQUIRED"),
                              QStringLiteral("Choose a public name first."));
    if (const std::optional<QString> refusal = judgeSlug(slug)) return Answer::refuse(*refusal, slug);
    // A slug is unique per owner, not across users. If note A holds "plan", the same owner's note
    // B gets SLUG_TAKEN, while A may publish "plan" again. The test comes before any edit, so a
    // refusal leaves the pages as they were.
    for (const Page& p : pages)
        if (p.owner == call.user && p.slug == slug && p.noteId != noteId)
            return Answer::refuse(QStringLiteral("SLUG_TAKEN"), slug);
    for (Page& p : pages)
        if (p.owner == call.user && p.noteId == noteId) {
            // Publishing again moves the page to the new slug and renews its time; the old slug is
            // free from then on.
            p.slug = slug;
            p.publishedAt = call.server.now() * 1000;
            changed();
            return Answer::success(QJsonObject{{"slug", slug}});
        }
    pages.append(Page{call.user, noteId, slug, call.server.now() * 1000});
    changed();
    return Answer::success(QJsonObject{{"slug", slug}});
}

Answer SharingModule::unpublish(const Call& call) {
    const QString noteId = call.args.toObject().value("noteId").toString();
    if (!owns(call.user, noteId)) return notFound();
    // A note without a page is no error: nothing is removed and the answer is still a success.
    pages.removeIf([&](const Page& p) { return p.owner == call.user && p.noteId == noteId; });
    changed();
    return Answer::success();
}

// The key names here must match those load reads; a key it does not find comes back as an empty
// text or 0.
QJsonValue SharingModule::save() const {
    QJsonArray savedShares, savedPages;
    for (const Share& s : shares_)
        savedShares.append(QJsonObject{{"id", s.id},
                                       {"owner", s.owner},
                                       {"noteId", s.noteId},
                                       {"email", s.email},
                                       {"user", s.user},
                                       {"role", s.role},
                                       {"lang", s.lang},
                                       {"token", s.token},
                                       {"createdAt", s.createdAt}});
    for (const Page& p : pages)
        savedPages.append(QJsonObject{
            {"owner", p.owner}, {"noteId", p.noteId}, {"slug", p.slug}, {"publishedAt", p.publishedAt}});
    QJsonObject savedHandles;
    for (auto h = handles.cbegin(); h != handles.cend(); ++h)
        savedHandles.insert(h.key(), *h);
    return QJsonObject{{"shares", savedShares}, {"pages", savedPages}, {"handles", savedHandles}};
}

void SharingModule::load(const QJsonValue& saved) {
    const QJsonObject all = saved.toObject();
    // Each collection is emptied before it is filled, so loading replaces and does not merge; a
    // null value leaves all three empty.
    shares_.clear();
    for (const QJsonValue& v : all.value("shares").toArray()) {
        const QJsonObject o = v.toObject();
        // The values fill Share's fields by position. Eight of them are strings, so reordering the
        // fields in the struct would still compile and put the values in the wrong places; Page
        // below is filled the same way.
        shares_.append(
            Share{o.value("id").toString(), o.value("owner").toString(), o.value("noteId").toString(),
                  o.value("email").toString(), o.value("user").toString(), o.value("role").toString(),
                  o.value("lang").toString(), o.value("token").toString(), o.value("createdAt").toDouble()});
    }
    pages.clear();
    for (const QJsonValue& v : all.value("pages").toArray()) {
        const QJsonObject o = v.toObject();
        pages.append(Page{o.value("owner").toString(), o.value("noteId").toString(),
                          o.value("slug").toString(), o.value("publishedAt").toDouble()});
    }
    handles.clear();
    const QJsonObject savedHandles = all.value("handles").toObject();
    for (auto h = savedHandles.constBegin(); h != savedHandles.constEnd(); ++h)
        handles.insert(h.key(), h.value().toString());
}

} // namespace LocalServer
