#include "UpdateFramework.h"

#include "BuildSettings.h"
#include "Ids.h"
#include "JSON.h"
#include "Strings.h"
#include "Utf8.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVersionNumber>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 dayMs = 86'400'000;
// A check that is due (or overdue) at launch waits this long, so that it never competes with starting up.
constexpr qint64 firstCheckDelayMs = 60'000;
// After a check that could not reach the feed, the next waits this long, twice as long after each further
// failure, up to a day.
constexpr qint64 firstRetryDelayMs = 15 * 60'000;
constexpr int checkTimeoutMs = 30'000;

const QString automaticKey = u"updates/automaticChecks"_s;
const QString lastCheckKey = u"updates/lastCheck"_s;

bool isWebAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

// The feed is one JSON object: {"version": "1.2.0", "page": "https://…"}. An update is a version above ours
// with a web page to get it from.
std::optional<UpdateFramework::Update> newerUpdate(const QByteArray& feedText) {
    const auto feed = JSON::parse(Utf8::decode(feedText));
    if (!feed) return std::nullopt;
    const auto version = (*feed)[u"version"_s].value_or(JSON()).string();
    const auto page = (*feed)[u"page"_s].value_or(JSON()).string();
    if (!version || !page) return std::nullopt;
    const QVersionNumber offered = QVersionNumber::fromString(*version);
    const QUrl pageUrl(*page);
    if (offered.isNull() || !isWebAddress(pageUrl)) return std::nullopt;
    if (QVersionNumber::compare(offered, QVersionNumber::fromString(QStringLiteral(VELNA_VERSION))) <= 0)
        return std::nullopt;
    return UpdateFramework::Update{*version, pageUrl};
}

QString text(const char* key) {
    return Strings::text(QString::fromUtf8(key), Strings::current());
}

class FeedUpdates final : public UpdateFramework {
public:
    FeedUpdates(const QUrl& feed, Delegate& delegate) : feedUrl(feed), delegate(delegate) {
        schedule.setParent(this);
        schedule.setObjectName(u"schedule"_s);
        schedule.setSingleShot(true);
        connect(&schedule, &QTimer::timeout, this, [this] { check(false); });
    }

    bool canCheck() const override { return started && !running; }

    void start() override {
        if (started) return;
        started = true;
        Q_EMIT canCheckChanged();
        plan();
    }

    std::optional<QDateTime> lastCheckDate() const override {
        const QVariant ms = QSettings().value(lastCheckKey);
        if (!ms.isValid()) return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(ms.toLongLong());
    }

    void checkForUpdates() override {
        if (canCheck()) check(true);
    }

    bool automaticChecks() const override { return QSettings().value(automaticKey, true).toBool(); }

    void setAutomaticChecks(bool on) override {
        QSettings().setValue(automaticKey, on);
        plan();
    }

private:
    // Arms the next scheduled check: a day after the last one that reached the feed, or later while the
    // feed cannot be reached, never sooner than a minute from now.
    void plan() {
        if (!started || !automaticChecks()) {
            schedule.stop();
            return;
        }
        const auto last = lastCheckDate();
        qint64 due = last ? last->toMSecsSinceEpoch() + dayMs - qint64(nowMs()) : 0;
        if (failures > 0) due = std::max(due, firstRetryDelayMs << std::min(failures - 1, 10));
        schedule.start(int(std::clamp(due, firstCheckDelayMs, dayMs)));
    }

    void check(bool userInitiated) {
        if (running) return;
        running = true;
        Q_EMIT canCheckChanged();
        QNetworkRequest request(feedUrl);
        request.setTransferTimeout(checkTimeoutMs);
        QNetworkReply* reply = network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
            reply->deleteLater();
            finish(reply, userInitiated);
        });
    }

    void finish(QNetworkReply* reply, bool userInitiated) {
        running = false;
        Q_EMIT canCheckChanged();
        const bool reached = reply->error() == QNetworkReply::NoError;
        if (reached) QSettings().setValue(lastCheckKey, qint64(nowMs()));
        failures = reached ? 0 : failures + 1;
        plan();
        if (!reached) {
            if (userInitiated) inform(text("Velna could not check for updates. Try again later."));
            return;
        }
        const auto update = newerUpdate(reply->readAll());
        if (!update) {
            if (userInitiated) inform(text("Velna is up to date."));
            return;
        }
        offer(*update, userInitiated);
    }

    void offer(const Update& update, bool userInitiated) {
        if (userInitiated) {
            delegate.willShowUpdate(true, update, State{true});
            show(update);
            return;
        }
        // A gentle delegate reminds the user itself; the check the user starts from the reminder shows it.
        const bool frameworkShows =
            !delegate.supportsGentleReminders() || delegate.frameworkShouldShowScheduledUpdate(update, false);
        delegate.willShowUpdate(frameworkShows, update, State{false});
        if (frameworkShows) show(update);
    }

    void show(const Update& update) {
        auto* box = new QMessageBox(QMessageBox::Information, text("Velna"),
                                    Strings::fill(text("Velna %@ is available."), {update.displayVersion}));
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* get = box->addButton(text("Download"), QMessageBox::AcceptRole);
        box->addButton(text("Later"), QMessageBox::RejectRole);
        QPointer<FeedUpdates> self(this);
        connect(box, &QMessageBox::finished, box, [self, box, get, update] {
            if (box->clickedButton() == get) QDesktopServices::openUrl(update.page);
            if (!self) return;
            self->delegate.didReceiveUserAttention(update);
            self->delegate.willFinishUpdateSession();
        });
        box->open();
    }

    void inform(const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Information, text("Velna"), message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

    QUrl feedUrl;
    Delegate& delegate;
    QNetworkAccessManager network;
    QTimer schedule;
    bool started = false;
    bool running = false;
    int failures = 0; // checks in a row that could not reach the feed
};

} // namespace

QUrl UpdateFramework::feed() {
    return QUrl(QStringLiteral(VELNA_UPDATE_FEED));
}

std::unique_ptr<UpdateFramework> UpdateFramework::make(const QUrl& feed, Delegate& delegate) {
    return std::make_unique<FeedUpdates>(feed, delegate);
}
