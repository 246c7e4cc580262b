/*
 * Wraps one update framework and mirrors its state into fields that announce themselves through
 * changed(). Nothing reaches the framework until start() creates it, and that happens only if
 * availability, settled at construction, allows it. From then on its callbacks set or clear the
 * pending version and the badge together.
 */
#include "Updater.h"

#include "Ids.h"
#include "Observable.h"
#include "DockBadge.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

Updater& Updater::shared() {
    // Lives as long as the process; never destroyed, so nothing runs after the application is gone.
    static Updater* const instance = new Updater();
    return *instance;
}

bool Updater::available(bool feedPresent, const QProcessEnvironment& environment) {
    if (!feedPresent) return false;
    // Presence alone holds updates back. With VELNA_DATA set, VELNA_FORCE_UPDATER=true still gives
    // false, and only the exact value 1 gives true.
    const bool heldBack = environment.contains(u"VELNA_SHOTS"_s) || environment.contains(u"VELNA_DATA"_s);
    return !heldBack || environment.value(u"VELNA_FORCE_UPDATER"_s) == u"1";
}

// The parameter is moved from first, so availability has to be read from the member; this relies
// on setup being declared before available_.
Updater::Updater(Setup setup, QObject* parent)
    : QObject(parent), setup(std::move(setup)),
      available_(available(this->setup.feedPresent, this->setup.environment)) {
    if (!this->setup.isActive)
        this->setup.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

Updater::Updater() : Updater(Setup{}) {}

Updater::~Updater() = default;

template <typename T> void Updater::assign(T& field, const T& value) {
    if (Observable::set(field, value)) Q_EMIT changed();
}

void Updater::start() {
    if (!available_ || controller) return;
    controller = setup.makeFramework(*this);
    // The flag may be reported from any thread; the value is read where it is reported.
    connect(
        controller.get(), &UpdateFramework::canCheckChanged, this, [this] { reportCanCheck(); },
        Qt::DirectConnection);
    // Publishes the starting value, which no signal may have announced yet.
    reportCanCheck();
    controller->start();
    assign(lastCheck_, controller->lastCheckDate());
}

// May run on the emitting thread, so it touches no observable field there; the captured value is
// assigned later on this object's thread.
void Updater::reportCanCheck() {
    const bool value = controller->canCheck();
    // Bound to this object, so the call is dropped if the updater is gone before it runs.
    QMetaObject::invokeMethod(
        this, [this, value] { assign(canCheck_, value); }, Qt::QueuedConnection);
}

void Updater::checkNow() {
    if (controller) controller->checkForUpdates();
    assign(lastCheck_, std::optional(QDateTime::fromMSecsSinceEpoch(qint64(nowMs()))));
}

bool Updater::automaticChecks() const {
    return controller && controller->automaticChecks();
}

void Updater::setAutomaticChecks(bool on) {
    if (controller) controller->setAutomaticChecks(on);
    if (!on) clearReminder();
}

bool Updater::frameworkShouldShowScheduledUpdate(const UpdateFramework::Update&, bool immediateFocus) {
    return !setup.isActive() && !immediateFocus;
}

void Updater::willShowUpdate(bool frameworkShows, const UpdateFramework::Update& update,
                             const UpdateFramework::State& state) {
    // Only an update nobody is looking at becomes a reminder. A later one replaces the version
    // while the badge stays at 1, as it is not a count.
    if (frameworkShows || state.userInitiated) return;
    assign(pendingVersion_, std::optional(update.displayVersion));
    DockBadge::setLabel(u"1"_s);
}

void Updater::clearReminder() {
    assign(pendingVersion_, std::optional<QString>());
    DockBadge::setLabel(std::nullopt);
}
