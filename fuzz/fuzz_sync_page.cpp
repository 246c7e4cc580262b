// Replies of the backend's sync functions: a pulled page and push answers, applied to a real store. Nothing
// the backend sends queues a local change, every record it brings is stored in its own row form (adopting
// the stored row again changes nothing), and a page counts no more entries than it has.

#include "Backend.h"
#include "FuzzInput.h"
#include "Store.h"
#include "SyncEngine.h"

#include <QTemporaryDir>

namespace {

const QStringList kinds = {QStringLiteral("folder"), QStringLiteral("note"), QStringLiteral("deck"),
                           QStringLiteral("card"), QStringLiteral("review")};

Store& store() {
    static QTemporaryDir dir;
    static Store store(dir.filePath(QStringLiteral("library.sqlite")));
    return store;
}

// A backend that has no session: any call the engine makes fails before anything is sent.
Backend& backend() {
    static Net::Session session;
    static Backend backend(Backend::Token{[]() -> QString { throw NetError::signedOut(); }, {}}, session);
    return backend;
}

std::optional<QString> stringAt(const JSON* object, const QString& key) {
    const JSONObject* fields = object ? object->objectPtr() : nullptr;
    const JSON* value = fields ? fields->find(key) : nullptr;
    return value ? value->string() : std::nullopt;
}

void checkStoredForm(Store& store, const QString& kind, const QString& id) {
    const std::optional<JSON> row = store.row(kind, id);
    if (!row) return;
    const std::optional<QString> before = store.rowText(kind + u's', id);
    store.adopt(kind, *row, std::nullopt, std::nullopt);
    const std::optional<QString> after = store.rowText(kind + u's', id);
    FUZZ_CHECK(before == after, kind + u' ' + before.value_or(QString()) + u'\n' + after.value_or(QString()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<JSON> reply = JSON::parse(fuzzText(data, size));
    if (!reply) return 0;
    Store& s = store();
    s.wipe();
    SyncEngine engine(s, backend());

    // As a pulled page.
    SyncReport report;
    const JSON* entries = reply->objectPtr() ? reply->objectPtr()->find(QStringLiteral("entries")) : nullptr;
    const JSONArray* list = entries ? entries->arrayPtr() : reply->arrayPtr();
    if (list) {
        s.transaction([&] {
            for (const JSON& entry : *list)
                engine.applyEntry(entry, false, report);
        });
        FUZZ_CHECK(report.received <= list->size(), QString::number(report.received));
        for (const JSON& entry : *list) {
            const std::optional<QString> type = stringAt(&entry, QStringLiteral("type"));
            const JSON* row = entry.objectPtr() ? entry.objectPtr()->find(QStringLiteral("row")) : nullptr;
            const std::optional<QString> id = stringAt(row, QStringLiteral("id"));
            if (type && id && kinds.contains(*type)) checkStoredForm(s, *type, *id);
        }
    }

    // As push answers to a change of each kind of record (a content answer would ask for the body).
    const JSONArray answers = list ? *list : JSONArray{*reply};
    for (const QString& kind : kinds)
        for (const JSON& answer : answers) {
            const qsizetype refusedBefore = report.refused.size();
            const SyncEngine::Settled settled = engine.settle(answer, {1, kind, QStringLiteral("x")}, report);
            FUZZ_CHECK((settled == SyncEngine::Settled::refused) == (report.refused.size() > refusedBefore),
                       answer.text());
            const std::optional<QString> id =
                stringAt(answer.objectPtr() ? answer.objectPtr()->find(QStringLiteral("row")) : nullptr,
                         QStringLiteral("id"));
            if (id) checkStoredForm(s, kind, *id);
        }
    FUZZ_CHECK(s.pendingCount() == 0, QString::number(s.pendingCount()));
    return 0;
}
