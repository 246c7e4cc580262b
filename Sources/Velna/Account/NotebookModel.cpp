/*
 * Downloads a notebook's ink and PDFs on a one-thread pool and stores them in the model on its own
 * thread. load copies what it needs from the account, then the worker posts each result back as a
 * queued call that takes effect only if its generation is still the current one. The worker never
 * touches the stored data, the flags or the generation directly, so none of them is locked.
 * supersede must run before a new load takes its generation and its cancel object.
 */
#include "NotebookModel.h"

#include "Account.h"
#include "CloudFiles.h"
#include "InkCodec.h"
#include "Library.h"
#include "Observable.h"
#include "Store.h"

#include <QBuffer>
#include <QMetaObject>
#include <QPdfDocument>
#include <QThread>

#include <atomic>

namespace {

quint64 nextSerial() {
    // Counting starts at 1, so a 0 from inkRevision means a page never stored.
    static std::atomic<quint64> serial{0};
    return ++serial;
}

// A document goes with the thread it lives on: the last holder may be a drawing on a worker thread.
std::shared_ptr<QPdfDocument> ownedDocument(QPdfDocument* document) {
    return std::shared_ptr<QPdfDocument>(document, [](QPdfDocument* d) {
        if (d->thread() == QThread::currentThread())
            delete d;
        else
            d->deleteLater();
    });
}

QString cacheFolderOf(const Account& account) {
    const Library* library = account.library();
    return CloudFiles::cacheFolderBeside(library ? library->store().url().toLocalFile()
                                                 : Library::defaultURL().toLocalFile());
}

} // namespace

NotebookModel::NotebookModel(QObject* parent) : QObject(parent) {
    // One load at a time: a superseded one is aborted before the next begins.
    worker.setMaxThreadCount(1);
}

NotebookModel::~NotebookModel() {
    // Lets the running download give up early, since destroying the pool then waits for it.
    if (cancelLoad) cancelLoad->cancel();
}

QHash<QString, QList<InkItem>>& NotebookModel::preview() {
    static QHash<QString, QList<InkItem>> pages;
    return pages;
}

void NotebookModel::setInk(const QHash<QString, QList<InkItem>>& ink) {
    if (ink_ == ink) return;
    // Only pages that are new or differ get a fresh revision; the others keep theirs.
    for (auto page = ink.constBegin(); page != ink.constEnd(); ++page)
        if (!ink_.contains(page.key()) || ink_.value(page.key()) != page.value())
            revisions.insert(page.key(), nextSerial());
    ink_ = ink;
    Q_EMIT changed();
}

void NotebookModel::storeInk(const QString& pageId, const QList<InkItem>& items) {
    ink_.insert(pageId, items);
    revisions.insert(pageId, nextSerial());
    Q_EMIT changed();
}

bool NotebookModel::storePdf(const QString& fileId, const QByteArray& bytes) {
    std::shared_ptr<QPdfDocument> document = ownedDocument(new QPdfDocument);
    // The document reads from the buffer for as long as it lives, so the buffer is its child and
    // goes with it.
    auto* buffer = new QBuffer(document.get());
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    document->load(buffer);
    if (document->status() != QPdfDocument::Status::Ready) return false;
    pdfs_.insert(fileId, Pdf{std::move(document), nextSerial()});
    Q_EMIT changed();
    return true;
}

void NotebookModel::setLoading(bool loading) {
    if (Observable::set(loading_, loading)) Q_EMIT changed();
}

void NotebookModel::setProblem(const std::optional<QString>& problem) {
    if (Observable::set(problem_, problem)) Q_EMIT changed();
}

void NotebookModel::supersede() {
    // Cancelling alone is not enough: the aborted load may still post its failure, and earlier
    // results may already be queued. The new number makes both be dropped.
    ++generation;
    if (cancelLoad) cancelLoad->cancel();
    cancelLoad.reset();
}

void NotebookModel::fail(const std::exception_ptr& error) {
    setProblem(Account::words(error));
    setLoading(false);
}

void NotebookModel::load(const Note& note, const InkManifest& manifest, Account& account) {
    // The superseded load's own setLoading(false) will be dropped, so the early returns below must
    // clear the flag for it.
    const bool wasLoading = loading_;
    supersede();
    if (!preview().isEmpty()) {
        setInk(preview());
        if (wasLoading) setLoading(false);
        return;
    }
    if (!account.person()) {
        // Only the load this one ended is undone: nothing else changes signed out.
        if (wasLoading) setLoading(false);
        return;
    }
    setLoading(true);

    const quint64 current = generation;
    cancelLoad = std::make_shared<Net::Cancel>();
    // Every result comes back through here, and only while this load is still the one wanted.
    const auto post = [this, current](auto apply) {
        QMetaObject::invokeMethod(
            this,
            [this, current, apply] {
                // If the load began with generation 5, a later supersede makes it 6 and this call
                // does nothing.
                if (current == generation) apply();
            },
            Qt::QueuedConnection);
    };
    worker.start([post, auth = account.auth(), cancel = cancelLoad, cacheFolder = cacheFolderOf(account),
                  noteId = note.id, manifest, this] {
        Net::Session session(cancel);
        CloudFiles files(auth, session, cacheFolder);
        try {
            const QHash<QString, CloudFile> heads = files.inkHeads(noteId);
            QStringList pdfIds; // each once, in the order pages name them
            for (const InkManifest::Page& page : manifest.pages)
                if (page.pdf && !pdfIds.contains(page.pdf->fileId)) pdfIds << page.pdf->fileId;
            const QHash<QString, CloudFile> listed =
                pdfIds.isEmpty() ? QHash<QString, CloudFile>() : files.noteFiles(noteId);
            for (const QString& id : pdfIds) {
                // A PDF the manifest names but the listing lacks is passed over, and the load goes
                // on.
                if (!listed.contains(id)) continue;
                const QByteArray bytes = files.bytes(listed.value(id));
                post([this, id, bytes] { storePdf(id, bytes); });
            }
            for (const InkManifest::Page& page : manifest.pages) {
                if (!heads.contains(page.id)) continue;
                // A damaged chunk still shows what was read before the damage.
                const QList<InkItem> items =
                    InkCodec::live(InkCodec::decode(files.bytes(heads.value(page.id))).items);
                post([this, pageId = page.id, items] { storeInk(pageId, items); });
            }
            // Queued calls from one thread arrive in order, so the flag drops only after the last
            // page is stored.
            post([this] { setLoading(false); });
        } catch (...) {
            post([this, error = std::current_exception()] { fail(error); });
        }
    });
}
