#include "InkPageImages.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

size_t qHash(const InkPageImages::Key& key, size_t seed) {
    return qHashMulti(seed, key.pageId, key.inkRevision, key.pdfSerial, key.pdfIndex, key.pixels.width(),
                      key.pixels.height(), key.paper.rgb);
}

InkPageImages::InkPageImages(QObject* parent) : QObject(parent) {
    // Drawing is the slow part of showing a notebook; leave the other cores to the rest of the desktop.
    workers.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

InkPageImages::~InkPageImages() {
    want({}); // whatever has not started is not worth drawing any more
}

const QImage* InkPageImages::find(const Key& key) {
    const auto found = images.find(key);
    if (found == images.end()) return nullptr;
    found->used = ++clock;
    return &found->image;
}

void InkPageImages::want(const QSet<Key>& keys) {
    wantedKeys = keys;
    std::lock_guard guard(wanted->lock);
    wanted->keys = keys;
}

bool InkPageImages::makeRoom(qint64 bytes) {
    while (held + drawing + bytes > memoryLimit) {
        auto oldest = images.end();
        for (auto it = images.begin(); it != images.end(); ++it)
            if (!wantedKeys.contains(it.key()) && (oldest == images.end() || it->used < oldest->used))
                oldest = it;
        if (oldest == images.end()) return false;
        held -= oldest->image.sizeInBytes();
        images.erase(oldest);
    }
    return true;
}

void InkPageImages::request(const Key& key, InkPageView view, QSizeF size, const QFont& textFont,
                            bool urgent) {
    if (images.contains(key) || pending.contains(key)) return;
    // The image is made in full before anything is drawn into it: its bytes are set aside first.
    const qint64 bytes = qint64(key.pixels.width()) * key.pixels.height() * 4;
    if (!makeRoom(bytes)) return;
    pending.insert(key, bytes);
    drawing += bytes;
    workers.start(
        [this, key, view = std::move(view), size, textFont, shared = wanted] {
            {
                std::lock_guard guard(shared->lock);
                if (!shared->keys.contains(key)) {
                    QMetaObject::invokeMethod(
                        this, [this, key] { done(key); }, Qt::QueuedConnection);
                    return;
                }
            }
            QImage image = view.render(size, key.pixelRatio, key.paper, textFont);
            QMetaObject::invokeMethod(
                this, [this, key, image = std::move(image)] { keep(key, image); }, Qt::QueuedConnection);
        },
        urgent ? 1 : 0);
}

void InkPageImages::done(const Key& key) {
    drawing -= pending.take(key);
}

void InkPageImages::keep(const Key& key, const QImage& image) {
    done(key);
    if (image.isNull()) return;
    images.insert(key, Entry{image, ++clock});
    held += image.sizeInBytes();
    makeRoom(0); // in case the image came out larger than its key said
    Q_EMIT ready(key);
}
