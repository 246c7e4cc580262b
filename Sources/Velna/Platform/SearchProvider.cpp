/*
 * Answers the desktop shell's search calls by reading the search index. Each index query goes
 * through answer(), which moves a bus call to the single pool thread and replies from there, while
 * a direct call runs in place. Opening a result or a search goes out through two callbacks and
 * does nothing while they are unset.
 */
#include "SearchProvider.h"

#include "NoteLink.h"
#include "Spotlight.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

using namespace Qt::StringLiterals;

SearchProvider::SearchProvider(std::shared_ptr<SearchIndex> index, QObject* parent)
    : QObject(parent), index(std::move(index)) {
    // Qt D-Bus can only marshal a list of maps as a reply once its type is registered.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    // One thread, so queries run one after another in the order the calls came in.
    searches.setMaxThreadCount(1);
}

SearchProvider::~SearchProvider() {
    searches.waitForDone();
}

bool SearchProvider::registerObject() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAllSlots);
}

template <typename Result> Result SearchProvider::answer(std::function<Result(SearchIndex&)> work) {
    if (!index) return {};
    if (!calledFromDBus()) return work(*index);
    // From here the value returned below is not sent; the pool thread's reply answers the call
    // instead. The message and connection are copied now because QDBusContext only offers them
    // while the call is being handled.
    setDelayedReply(true);
    searches.start([index = index, work = std::move(work), call = message(), bus = connection()] {
        bus.send(call.createReply(QVariant::fromValue(work(*index))));
    });
    return {};
}

QStringList SearchProvider::GetInitialResultSet(const QStringList& terms) {
    return answer<QStringList>(
        [terms](SearchIndex& index) { return index.search(Spotlight::domain, terms, resultLimit); });
}

QStringList SearchProvider::GetSubsearchResultSet(const QStringList&, const QStringList& terms) {
    return GetInitialResultSet(terms);
}

QList<QVariantMap> SearchProvider::GetResultMetas(const QStringList& ids) {
    return answer<QList<QVariantMap>>([ids](SearchIndex& index) {
        QList<QVariantMap> metas;
        for (const QString& id : ids) {
            const std::optional<SearchItem> item = index.item(id);
            // Ids that are gone or belong to another domain are left out, so the answer can be
            // shorter than the request.
            if (!item || item->domain != Spotlight::domain) continue;
            metas.append(
                {{u"id"_s, id}, {u"name"_s, item->title}, {u"description"_s, item->contentDescription}});
        }
        return metas;
    });
}

void SearchProvider::ActivateResult(const QString& id, const QStringList&, uint) {
    QUrl link;
    link.setScheme(u"velna"_s);
    link.setHost(u"note"_s);
    link.setPath(u"/"_s + id);
    // An id that would not come back out of the link whole (a slash in it, say) would open another note.
    if (NoteLink::noteId(link) != id) return;
    if (openLink) openLink(link);
}

void SearchProvider::LaunchSearch(const QStringList& terms, uint) {
    if (launchSearch) launchSearch(terms.join(u' '));
}
