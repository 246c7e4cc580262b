#pragma once
// Notes in the desktop shell's search: the shell's search-provider interface on the session bus, answered
// from the search index the indexer keeps.
//   service "app.velna.Velna", object "/app/velna/SearchProvider", interface
//   "org.gnome.Shell.SearchProvider2"
// The shell finds it through the search-provider file installed with the program, and starts the program
// through its bus service file when it is not running. Searches read the index on a thread of their own, so a
// shell typing fast never holds up the window. Main thread.

#include "SearchIndex.h"

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class SearchProvider : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    static constexpr char objectPath[] = "/app/velna/SearchProvider";
    static constexpr char interfaceName[] = "org.gnome.Shell.SearchProvider2";
    // The most results one search gives; the shell shows a handful.
    static constexpr qsizetype resultLimit = 50;

    // Without an index every search finds nothing.
    explicit SearchProvider(std::shared_ptr<SearchIndex> index, QObject* parent = nullptr);
    // Waits for searches under way.
    ~SearchProvider() override;

    // Offers the interface on the session bus. The bus name is claimed afterwards by whoever owns it (the
    // services provider), so that a call which started the program finds the object in place. False when
    // there is no session bus or the path is taken.
    bool registerObject();

    // Opens a link as links from outside are opened; set by whoever registers the provider.
    std::function<void(const QUrl& link)> openLink;
    // Brings the window up with the command palette searching for the text; set likewise.
    std::function<void(const QString& query)> launchSearch;

public Q_SLOTS:
    QStringList GetInitialResultSet(const QStringList& terms);
    // Searches afresh: the previous results were cut to the limit, and a narrower search may find notes
    // beyond it.
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    // For each id still in the index: "id", "name" (the title) and "description" (the preview).
    QList<QVariantMap> GetResultMetas(const QStringList& ids);
    // Opens the note as the link velna://note/<id> would.
    void ActivateResult(const QString& id, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    // Runs the work on the provider's thread and answers the call with its result; called directly, not over
    // the bus, it runs here and now.
    template <typename Result> Result answer(std::function<Result(SearchIndex&)> work);

    std::shared_ptr<SearchIndex> index;
    QThreadPool searches;
};
