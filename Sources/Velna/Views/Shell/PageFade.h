#pragma once
// The change from one page to the next: the old page sinks 4 while fading out, the new one rises 4 into
// place while fading in. Each page is drawn once, into an image, and the frames of the fade are drawn from
// the two images over the card's colour; the new page itself already stands in place under them, so keys
// and clicks reach it at once.

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class PageFade : public QWidget {
    Q_OBJECT
public:
    static constexpr int duration = 160;

    // Fades from `before` (what the page area showed, drawn already) to `page`, over the page area of
    // `parent`. The page that left, if any, stays hidden until the fade is done, then goes with it.
    PageFade(const QPixmap& before, QWidget* page, QWidget* leaving, QWidget* parent);

    // What the page area shows now, as one opaque image: for a fade that is still running.
    QPixmap frame();
    // How far the fade has come, eased: 0 (the old page) ... 1 (the new one).
    qreal progress() const { return progress_; }
    // Ends the fade at once (the new page stays, the one that left goes).
    void finish();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFrame(QPainter& painter);

    QPixmap before;
    QPixmap after; // drawn on the first frame, once the new page has settled
    QPointer<QWidget> page;
    QPointer<QWidget> leaving;
    QVariantAnimation motion;
    qreal progress_ = 0;
};
