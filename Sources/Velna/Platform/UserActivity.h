#pragma once
// What the user is doing, published so it can be picked up again later (from a search result, or after
// coming back), and the one way back in: continuing an activity goes through the handler the application
// installs, which says whether it took it. Main thread only.

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

struct UserActivity {
    // A note being read or written; its id is under noteIdKey.
    static constexpr char noteType[] = "app.velna.note";
    static constexpr char noteIdKey[] = "noteId";
    // A result picked from the desktop search index; the item id (a note id) is under searchItemIdKey.
    static constexpr char searchItemType[] = "app.velna.searchItem";
    static constexpr char searchItemIdKey[] = "identifier";

    QString type;
    QVariantMap userInfo;
    // What the user sees of it elsewhere, and where the same thing opens on the web (may be empty).
    QString title;
    QUrl webpage;

    bool operator==(const UserActivity&) const = default;
};

namespace UserActivities {

// The activity published now, if any.
std::optional<UserActivity> current();
// Publishes an activity in place of the one before.
void becomeCurrent(const UserActivity& activity);
// Withdraws the current activity when it is still `activity` (a newer one stays).
void resignCurrent(const UserActivity& activity);

// Given the type and user info of an activity to continue: whether it was handled.
using Handler = std::function<bool(const QString& type, const QVariantMap& userInfo)>;
void setHandler(Handler handler);
// Hands the activity to the handler; false when none is installed or it declines.
bool continueActivity(const QString& type, const QVariantMap& userInfo);

} // namespace UserActivities
