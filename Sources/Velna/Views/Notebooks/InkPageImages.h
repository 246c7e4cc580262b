#pragma once
// Finished drawings of notebook pages. Each is drawn into a QImage on a worker thread (never a pixmap off the
// UI thread) and kept, least recently used first out. The images kept and those being drawn together stay
// within their memory budget: a drawing's bytes are set aside before it starts, making room by letting go of
// pages no longer wanted, and a drawing that finds no room waits for a later request. An image is known by
// everything it shows, so a change of ink, PDF, size, pixel ratio or paper asks for a new one instead of
// showing an old one.

#include "InkPageView.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <memory>
#include <mutex>

class InkPageImages : public QObject {
    Q_OBJECT
public:
    struct Key {
        QString pageId;
        QString bg;
        double w = 0, h = 0;
        quint64 inkRevision = 0;
        quint64 pdfSerial = 0; // 0: no PDF page behind it
        int pdfIndex = 0;
        QSize pixels;
        qreal pixelRatio = 1;
        InkPageLayout::Paper paper;

        bool operator==(const Key&) const = default;
    };

    static constexpr qint64 memoryLimit = qint64(256) * 1024 * 1024;

    explicit InkPageImages(QObject* parent = nullptr);
    ~InkPageImages() override;

    // The image for the key, now the most recently used; null while it is not drawn.
    const QImage* find(const Key& key);
    // Has the page drawn unless its image is there or on its way, or there is no room for it. Urgent drawings
    // (pages in view) start before the others waiting. The key's pixels are the image's.
    void request(const Key& key, InkPageView view, QSizeF size, const QFont& textFont, bool urgent);
    // Only these keys are still worth drawing; a drawing of another that has not started yet is dropped.
    void want(const QSet<Key>& keys);

    // The bytes of the images held, and of the drawings under way.
    qint64 bytes() const { return held; }
    qint64 reserved() const { return drawing; }
    qsizetype count() const { return images.size(); }
    // Drawings asked for that have not come back yet.
    qsizetype waiting() const { return pending.size(); }

Q_SIGNALS:
    void ready(const InkPageImages::Key& key);

private:
    struct Entry {
        QImage image;
        quint64 used = 0;
    };
    // Read by the workers.
    struct Wanted {
        std::mutex lock;
        QSet<Key> keys;
    };

    void keep(const Key& key, const QImage& image);
    void done(const Key& key);
    // Lets go of the least recently used images not wanted until `bytes` more fit; false when they cannot.
    bool makeRoom(qint64 bytes);

    QHash<Key, Entry> images;
    QHash<Key, qint64> pending; // the bytes set aside for each drawing under way
    QSet<Key> wantedKeys;       // the UI thread's copy of `wanted`
    quint64 clock = 0;
    qint64 held = 0;
    qint64 drawing = 0;
    std::shared_ptr<Wanted> wanted = std::make_shared<Wanted>();
    QThreadPool workers; // declared last, so it goes first: it waits for the drawings that post back here
};

size_t qHash(const InkPageImages::Key& key, size_t seed = 0);
