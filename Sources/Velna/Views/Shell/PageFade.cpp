#include "PageFade.h"

#include "Themed.h"

#include <QPainter>

PageFade::PageFade(const QPixmap& before, QWidget* page, QWidget* leaving, QWidget* parent)
    : QWidget(parent), before(before), page(page), leaving(leaving) {
    setObjectName(QStringLiteral("pageFade"));
    // Clicks go through to the new page under the fade; every pixel is painted, so nothing under it is.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(page->geometry());
    show();

    motion.setDuration(duration);
    motion.setEasingCurve(QEasingCurve::OutCubic);
    motion.setStartValue(0.0);
    motion.setEndValue(1.0);
    connect(&motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    connect(&motion, &QVariantAnimation::finished, this, &PageFade::finish);
    motion.start();
}

void PageFade::finish() {
    motion.stop();
    hide();
    if (leaving) leaving->deleteLater();
    deleteLater();
}

QPixmap PageFade::frame() {
    QPixmap image(size() * devicePixelRatio());
    image.setDevicePixelRatio(devicePixelRatio());
    QPainter painter(&image);
    paintFrame(painter);
    return image;
}

void PageFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter);
}

void PageFade::paintFrame(QPainter& painter) {
    // The new page is drawn at the first frame rather than when it was made: by then what it set going as it
    // was built (a note's first display, its layouts) has run.
    if (after.isNull() && page) after = page->grab();
    painter.fillRect(rect(), Themed::tokens(this).raised());
    painter.setOpacity(1 - progress_);
    painter.drawPixmap(QPointF(0, qRound(progress_ * 4)), before);
    painter.setOpacity(progress_);
    painter.drawPixmap(QPointF(0, qRound((1 - progress_) * 4)), after);
}
