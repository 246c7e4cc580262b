#include "UserActivity.h"

namespace {
struct Activities {
    std::optional<UserActivity> current;
    UserActivities::Handler handler;
};

Activities& activities() {
    static Activities state;
    return state;
}
} // namespace

namespace UserActivities {

std::optional<UserActivity> current() {
    return activities().current;
}

void becomeCurrent(const UserActivity& activity) {
    activities().current = activity;
}

void resignCurrent(const UserActivity& activity) {
    if (activities().current == activity) activities().current.reset();
}

void setHandler(Handler handler) {
    activities().handler = std::move(handler);
}

bool continueActivity(const QString& type, const QVariantMap& userInfo) {
    // A copy, so a handler that replaces itself does not pull the function out from under its own call.
    const Handler handler = activities().handler;
    return handler && handler(type, userInfo);
}

} // namespace UserActivities
