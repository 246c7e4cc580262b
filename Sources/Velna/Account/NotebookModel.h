#pragma once
// What a notebook page shows beyond its manifest: the handwriting of each page and the PDF documents behind
// pages, downloaded through the account, with a busy flag and the sentence for the last failure. Each
// notebook page owns one. Main thread only; the downloads run on the model's own worker thread.

#include "Ink.h"
#include "InkManifest.h"
#include "Model.h"
#include "Net.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>

class Account;
class QPdfDocument;

class NotebookModel : public QObject {
    Q_OBJECT
public:
    // A PDF file that pages use as background. The serial is unique in the process, so a drawing made from
    // one document is never taken for one made from another.
    struct Pdf {
        std::shared_ptr<QPdfDocument> document;
        quint64 serial = 0;
        bool operator==(const Pdf&) const = default;
    };

    explicit NotebookModel(QObject* parent = nullptr);
    // Ends a load under way: its requests are aborted and it changes nothing more.
    ~NotebookModel() override;

    // The live items of each page (tombs dropped, ordered for drawing), by page id.
    const QHash<QString, QList<InkItem>>& ink() const { return ink_; }
    void setInk(const QHash<QString, QList<InkItem>>& ink);
    // Stores one page's items; always notifies.
    void storeInk(const QString& pageId, const QList<InkItem>& items);
    // The revision of a page's items: a new number, unique in the process, each time they are stored.
    quint64 inkRevision(const QString& pageId) const { return revisions.value(pageId); }

    const QHash<QString, Pdf>& pdfs() const { return pdfs_; }
    // Keeps the document made of `bytes` under the file id; false (and nothing kept) when they are no PDF.
    bool storePdf(const QString& fileId, const QByteArray& bytes);

    bool loading() const { return loading_; }
    void setLoading(bool loading);
    const std::optional<QString>& problem() const { return problem_; }
    void setProblem(const std::optional<QString>& problem);

    // Finds the ink chunks of the note's pages and the PDFs its manifest names, downloads them through the
    // account (the disk cache first) and stores each as soon as it is ready: PDFs first, then the pages in
    // manifest order. With the preview filled it shows the preview instead; signed out it does nothing. A
    // failure sets `problem` in the interface language and ends the load; nothing is retried. A new load
    // supersedes the one under way, which then changes nothing more.
    void load(const Note& note, const InkManifest& manifest, Account& account);

    // Sample ink by page id, process-wide. While it is not empty, every notebook shows it instead of
    // downloading anything. Only the screenshot mode fills it. Main thread only.
    static QHash<QString, QList<InkItem>>& preview();

Q_SIGNALS:
    void changed();

private:
    // Ends the load under way, if any; its late results are dropped by their generation.
    void supersede();
    void fail(const std::exception_ptr& error);

    QHash<QString, QList<InkItem>> ink_;
    QHash<QString, quint64> revisions;
    QHash<QString, Pdf> pdfs_;
    bool loading_ = false;
    std::optional<QString> problem_;

    quint64 generation = 0;                  // of the load whose results are still wanted
    std::shared_ptr<Net::Cancel> cancelLoad; // aborts that load's requests
    QThreadPool worker; // declared last, so it goes first: it waits for the work that posts back here
};
