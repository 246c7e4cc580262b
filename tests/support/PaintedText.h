#pragma once
// The texts a widget paints, read from a paint device that keeps the text of everything drawn on it and draws
// nothing.

#include <QGraphicsEffect>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QWidget>

#include <climits>

class TextEngine : public QPaintEngine {
public:
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

class TextDevice : public QPaintDevice {
public:
    explicit TextDevice(QSize size) : size(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    QStringList texts() const { return engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            return size.width() * 254 / 960;
        case PdmHeightMM:
            return size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
    mutable TextEngine engine;
};

// Every text a widget and its children paint, with graphics effects (which paint through pixmaps) turned off
// and a page change (which shows images of the pages over the page in place) set aside while it is read.
inline QStringList paintedTexts(QWidget& widget) {
    QList<QGraphicsEffect*> effects;
    QList<QWidget*> covers;
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        if (QGraphicsEffect* effect = child->graphicsEffect(); effect && effect->isEnabled())
            effects << effect;
        if (child->objectName() == QLatin1String("pageFade") && !child->isHidden()) covers << child;
    }
    for (QGraphicsEffect* effect : effects)
        effect->setEnabled(false);
    for (QWidget* cover : covers)
        cover->hide();
    TextDevice device(widget.size());
    widget.render(&device);
    for (QGraphicsEffect* effect : effects)
        effect->setEnabled(true);
    for (QWidget* cover : covers)
        cover->show();
    return device.texts();
}

// The painted texts joined by spaces, to look for a text that may be drawn in runs.
inline QString paintedText(QWidget& widget) {
    return paintedTexts(widget).join(QLatin1Char(' '));
}
