// The share panel's state and actions: loading, inviting, revoking, the link, publishing.
#include "SharePanel.h"

#include "AppState.h"
#include "Endpoints.h"
#include "PageAddress.h"
#include "PanelField.h"
#include "Slug.h"
#include "Store.h"
#include "Workspace.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace {

QString say(const char* english, Lang lang) {
    return Strings::text(QString::fromUtf8(english), lang);
}

// Whether the text has at least `count` characters as the user sees them.
bool hasCharacters(const QString& text, int count) {
    // Counts graphemes, so a letter with a combining accent is one character. toNextBoundary()
    // gives -1 past the end: for "ab" and a count of 3 it gives 1, 2, then -1, and the answer is
    // false.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (int seen = 0; seen < count; ++seen)
        if (characters.toNextBoundary() < 0) return false;
    return true;
}

// Line breaks, tabs and other control or format characters (bidi overrides among them) have no place in an
// e-mail address.
bool hasControls(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return true;
    return false;
}

} // namespace

// ---- State

std::optional<QString> SharePanel::publishedSlug() const {
    if (!published_) return std::nullopt;
    const std::optional<JSON> slug = (*published_)[QStringLiteral("slug")];
    return slug ? slug->string() : std::nullopt;
}

std::optional<QString> SharePanel::pageAddress() const {
    const std::optional<QString> current = publishedSlug();
    if (!current) return std::nullopt;
    // published_ can be read without a test: publishedSlug() gave a slug, and it takes that from
    // published_. A page without a handle still goes on to pageURL().
    const std::optional<JSON> handle = (*published_)[QStringLiteral("handle")];
    return pageURL(*current, handle ? handle->string() : std::nullopt);
}

QString SharePanel::email() const {
    return emailField_->text();
}

void SharePanel::setEmail(const QString& email) {
    emailField_->setText(email);
}

void SharePanel::setRole(const QString& role) {
    if (role == role_) return;
    role_ = role;
    refresh();
}

QString SharePanel::slug() const {
    return slugField_->text();
}

void SharePanel::setSlug(const QString& slug) {
    slugField_->setText(slug);
}

// Every role but viewer and commenter reads as "Can edit", and so does a missing one, as an empty
// optional equals neither string.
QString SharePanel::roleName(const std::optional<QString>& role, Lang lang) {
    if (role == u"viewer") return say("Can view", lang);
    if (role == u"commenter") return say("Can comment", lang);
    return say("Can edit", lang);
}

std::optional<QString> SharePanel::pageURL(const QString& slug, const std::optional<QString>& handle) {
    return PageAddress::url(slug, handle, Endpoints::current().pagesDomain);
}

bool SharePanel::publishable(const QString& slug) {
    return hasCharacters(slug, 3);
}

bool SharePanel::signedIn() const {
    return app.account().person().has_value();
}

Lang SharePanel::lang() const {
    return app.lang();
}

// Names the note for the calls on shares and links, which take a kind and an id; the callers
// append it to their own arguments. The calls on the published page take a noteId instead.
BackendCall::Args SharePanel::target() const {
    return {{QStringLiteral("resourceKind"), QStringLiteral("note")},
            {QStringLiteral("resourceId"), note.id}};
}

void SharePanel::setPeople(const JSON& reply) {
    people_ = reply.array().value_or(JSONArray());
    refresh();
}

void SharePanel::setPublished(const JSON& reply) {
    // A null reply means that the note has no page. Kept as a value, it would make published_ look
    // set.
    published_ = reply.isNull() ? std::nullopt : std::optional<JSON>(reply);
    refresh();
}

// Claims the panel for one action. On false nothing has changed and the caller must stop. On true
// each path of the action has to reach end(), or busy_ stays set and every later begin() is
// refused. The problem left by an earlier action is cleared here.
bool SharePanel::begin(const QString& action) {
    if (busy_ || !signedIn()) return false;
    busy_ = action;
    problem_.reset();
    refresh();
    return true;
}

// Leaves problem_ alone, so fail() followed by end() frees the panel with the reason still
// showing.
void SharePanel::end() {
    busy_.reset();
    refresh();
}

// Does not free the panel: load() uses it too, without a begin().
void SharePanel::fail(const BackendCall::Result& result) {
    problem_ = Account::words(result.error);
    refresh();
}

// ---- Before every call

bool SharePanel::unsent() const {
    // The note and its content wait in the store as separate entries, and either one means that
    // the backend's copy is behind.
    const Store& store = app.library().store();
    return store.hasPending(QStringLiteral("note"), note.id) ||
           store.hasPending(QStringLiteral("content"), note.id);
}

// Runs then at once if nothing is waiting to be sent, and otherwise after a sync. If something is
// still waiting after that, it sets the problem and runs otherwise, which is where the actions
// that called begin() put their end().
void SharePanel::ready(std::function<void()> then, std::function<void()> otherwise) {
    // Signed out no run can send them: the call goes ahead and says what it needs.
    if (!unsent() || !signedIn()) {
        then();
        return;
    }
    QPointer<SharePanel> alive(this);
    // Both functions hold the callers' bare this, so neither may run once the panel is gone.
    waitForSync([alive, then = std::move(then), otherwise = std::move(otherwise)] {
        if (!alive) return;
        if (!alive->unsent()) {
            then();
            return;
        }
        // The backend does not know the note as it is here: calling now would act on an older one, or none.
        const bool offline = alive->app.account().sync().kind == Account::SyncState::Kind::offline;
        // Being offline explains by itself why the change was not sent. In any other case the
        // words for NOT_FOUND are shown; load() passes over that code only when it comes in a
        // reply.
        alive->problem_ = Account::words(offline ? NetError::offline()
                                                 : NetError::refused(QStringLiteral("NOT_FOUND"), QString()));
        alive->refresh();
        if (otherwise) otherwise();
    });
}

void SharePanel::waitForSync(std::function<void()> idle) {
    // The account tells once the run that carries this request, and any pass asked for during it, has ended.
    QPointer<SharePanel> alive(this);
    // syncNow() is given no owner, unlike query() and mutation(), so the callback checks for
    // itself that the panel still exists.
    app.account().syncNow([alive, idle = std::move(idle)] {
        if (alive) idle();
    });
}

// ---- Actions

void SharePanel::load() {
    // Done before any call, so the field holds a suggestion made from the title even if nothing
    // can be fetched.
    setSlug(Slug::from(note.title));
    // A note the backend does not know yet has no shares and no page: nothing to say.
    const auto failed = [this](const BackendCall::Result& result) {
        // Only a refusal with the code NOT_FOUND is passed over; other refusals, and errors that
        // are no NetError, go to fail().
        const std::optional<NetError> error = result.netError();
        if (error && error->kind() == NetError::Kind::refused && error->code() == u"NOT_FOUND") return;
        fail(result);
    };
    // There was no begin(), so no otherwise is needed, and loading does not hold up the actions.
    // The page is asked for once the people have arrived: if the first call fails, the second is
    // not made.
    ready([this, failed] {
        app.account().query(QStringLiteral("shares:forResource"), target(), this,
                            [this, failed](const BackendCall::Result& listed) {
                                if (!listed.ok()) return failed(listed);
                                setPeople(listed.value);
                                app.account().query(QStringLiteral("published:forNote"),
                                                    {{QStringLiteral("noteId"), note.id}}, this,
                                                    [this, failed](const BackendCall::Result& page) {
                                                        if (!page.ok()) return failed(page);
                                                        problem_.reset();
                                                        setPublished(page.value);
                                                    });
                            });
    });
}

void SharePanel::invite() {
    const QString address = email().trimmed();
    // begin() tests busy_ and the sign-in again; they are tested here too so that a busy panel
    // does not get the problem set below.
    if (address.isEmpty() || busy_ || !signedIn()) return;
    // The address is already trimmed, so a line break at its end does no harm, while one in the
    // middle is refused without a call.
    if (hasControls(address)) {
        problem_ = Account::words(NetError::refused(QStringLiteral("BAD_REQUEST"), QString()));
        refresh();
        return;
    }
    if (!begin(QStringLiteral("invite"))) return;
    ready(
        [this, address] {
            const BackendCall::Args args =
                BackendCall::Args{{QStringLiteral("email"), address},
                                  {QStringLiteral("role"), role_},
                                  {QStringLiteral("lang"),
                                   lang() == Lang::ar ? QStringLiteral("ar") : QStringLiteral("en")}} +
                target();
            app.account().mutation(QStringLiteral("shares:invite"), args, this,
                                   [this](const BackendCall::Result& sent) {
                                       if (!sent.ok()) {
                                           fail(sent);
                                           return end();
                                       }
                                       // Emptied only on success: after a failure the address
                                       // stays in the field for another try.
                                       setEmail(QString());
                                       app.toast(say("Invitation sent", lang()));
                                       // The list is read again to show the new invitation. If
                                       // that read fails, the invitation still stands and the old
                                       // list stays, with the problem shown. busy_ lasts until
                                       // this second reply.
                                       app.account().query(QStringLiteral("shares:forResource"), target(),
                                                           this, [this](const BackendCall::Result& listed) {
                                                               if (listed.ok())
                                                                   setPeople(listed.value);
                                                               else
                                                                   fail(listed);
                                                               end();
                                                           });
                                   });
        },
        [this] { end(); });
}

void SharePanel::revoke(const std::optional<QString>& shareId) {
    // The id is tested first, so a missing one does not make the panel busy.
    if (!shareId || !begin(QStringLiteral("revoke"))) return;
    const QString id = *shareId;
    ready(
        [this, id] {
            app.account().mutation(QStringLiteral("shares:revoke"), {{QStringLiteral("shareId"), id}}, this,
                                   [this, id](const BackendCall::Result& done) {
                                       if (done.ok()) {
                                           // The row is taken out here without reading the list
                                           // again, and end() refreshes the panel. Rows whose id
                                           // is missing or not a string stay.
                                           people_.removeIf([&id](const JSON& row) {
                                               const std::optional<JSON> rowId = row[QStringLiteral("id")];
                                               return rowId && rowId->string() == id;
                                           });
                                       } else {
                                           fail(done);
                                       }
                                       end();
                                   });
        },
        [this] { end(); });
}

void SharePanel::makeLink() {
    if (!begin(QStringLiteral("link"))) return;
    ready(
        [this] {
            // The link is made for the editor role, whatever role_ holds for invitations.
            const BackendCall::Args args =
                BackendCall::Args{{QStringLiteral("role"), QStringLiteral("editor")}} + target();
            app.account().mutation(
                QStringLiteral("links:create"), args, this, [this](const BackendCall::Result& made) {
                    if (!made.ok()) {
                        // A failure shows its problem, a token becomes link_, and a reply without
                        // a token string leaves link_ as it was. All three reach end().
                        fail(made);
                    } else if (const std::optional<JSON> token = made.value[QStringLiteral("token")];
                               token && token->string()) {
                        link_ = PageAddress::joinLink(Endpoints::current().site.host(), *token->string());
                    }
                    end();
                });
        },
        [this] { end(); });
}

void SharePanel::publish(const QString& slug) {
    // busy_ stays set over both calls, the publishing and the reading back, so no other action
    // starts between them.
    if (!begin(QStringLiteral("publish"))) return;
    ready(
        [this, slug] {
            const BackendCall::Args args{{QStringLiteral("noteId"), note.id}, {QStringLiteral("slug"), slug}};
            app.account().mutation(QStringLiteral("published:publish"), args, this,
                                   [this](const BackendCall::Result& done) {
                                       if (!done.ok()) {
                                           fail(done);
                                           return end();
                                       }
                                       // Only the page read back counts as published: a failed read
                                       // leaves the page shown as it was, and says so.
                                       app.account().query(QStringLiteral("published:forNote"),
                                                           {{QStringLiteral("noteId"), note.id}}, this,
                                                           [this](const BackendCall::Result& page) {
                                                               if (page.ok()) {
                                                                   setPublished(page.value);
                                                                   app.toast(say("Published", lang()));
                                                               } else {
                                                                   fail(page);
                                                               }
                                                               end();
                                                           });
                                   });
        },
        [this] { end(); });
}

void SharePanel::unpublish() {
    if (!begin(QStringLiteral("unpublish"))) return;
    ready(
        [this] {
            app.account().mutation(QStringLiteral("published:unpublish"),
                                   {{QStringLiteral("noteId"), note.id}}, this,
                                   [this](const BackendCall::Result& done) {
                                       if (done.ok()) {
                                           // Cleared without another read: from here on
                                           // publishedSlug() and pageAddress() give nothing, and
                                           // end() refreshes the panel.
                                           published_.reset();
                                           app.toast(say("Unpublished", lang()));
                                       } else {
                                           fail(done);
                                       }
                                       end();
                                   });
        },
        [this] { end(); });
}

void SharePanel::copy(const QString& text) {
    if (app.pasteboard) app.pasteboard(text);
    app.toast(say("Copied", lang()));
}

void SharePanel::openPage() {
    const std::optional<QString> address = pageAddress();
    if (!address) return;
    const QUrl url(*address);
    // The address is built from a slug and handle that the backend sent, so opensPage() has to
    // accept it for the current pages domain before it is opened. If it does not, nothing happens.
    if (PageAddress::opensPage(url, Endpoints::current().pagesDomain)) Workspace::open(url);
}
