#pragma once
// The review page's card, front over back with a rule between, on a large raised card; and the grade buttons
// under it. A new card rises into place while fading in over the one it replaces, which fades out where it
// stood; an answer fades in under the rule.

#include "TextBlock.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QVariantAnimation;
class StateFade;

class CardFace : public QWidget {
    Q_OBJECT
public:
    explicit CardFace(QWidget* parent = nullptr);

    // A card with another id comes in afresh; the same card only takes its texts and whether it shows.
    void setCard(const QString& id, const QString& front, const QString& back, bool shown);
    QString cardId() const { return id; }
    QString front() const { return front_; }
    QString back() const { return back_; }
    bool isShown() const { return shown; }
    // Whether the card it replaced is still fading out (painted only; it takes no clicks or keys).
    bool isLeaving() const { return leaving > 0; }

    // The card itself, inside the room kept around it for clicks and the shadow.
    QRectF card() const;

    static WrapStyle frontStyle();
    static WrapStyle backStyle();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A click anywhere on it, its room included.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Places {
        QRectF card, front, rule, back;
        qreal height = 0;
    };
    // What is painted of one card.
    struct Face {
        QString front, back;
        bool shown = false;
    };
    Places places(qreal width, const Face& face) const;
    Places places(qreal width) const { return places(width, {front_, back_, shown}); }
    void paintFace(QPainter& painter, const Face& face, qreal reveal) const;
    // Runs an animation of `amount` from 0 to 1, or sets it to 1 at once off screen.
    void animate(QVariantAnimation* animation, qreal& amount);

    QString id;
    QString front_;
    QString back_;
    bool shown = false;
    qreal entering = 1;  // 0 ... 1 while a new card comes in
    qreal revealing = 1; // 0 ... 1 while the answer comes in
    QVariantAnimation* enter;
    QVariantAnimation* reveal;
    Face gone;         // the card replaced, while it fades out
    qreal leaving = 0; // 1 ... 0 while it does
    bool seen = false; // a card was painted since it was last hidden, so a new one replaces it in sight
    QVariantAnimation* leave;
};

// One of the four answers: its name over the time until the card would come back, Good in the accent.
class GradeButton : public QAbstractButton {
public:
    GradeButton(bool strong, QWidget* parent = nullptr);

    // The time until the card comes back, as it is shown under the name.
    void setInterval(const QString& interval);
    QString interval() const { return interval_; }
    bool isStrong() const { return strong; }

    QSize sizeHint() const override { return {104, 52}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool strong;
    bool hover = false;
    QString interval_;
    StateFade* press; // shrinks it a little while held, springing back on release
};
