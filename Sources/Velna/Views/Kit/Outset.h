#pragma once
// Keeps a column's room for a widget and shows the widget over that room, wider by `bleed` at each side: a
// list whose rows' hover wash reaches past the column's edges while their texts line up with the column's
// labels. A widget is clipped to its parent, so the shown one lives in `host`, an ancestor that is wide
// enough (a page's scrolled content), and follows the room wherever layouts move it.

#include <QPointer>
#include <QWidget>

class Outset : public QWidget {
public:
    // Takes the content over.
    Outset(QWidget* content, QWidget* host, int bleed = 10, QWidget* parent = nullptr);
    ~Outset() override;

    QWidget* content() const { return content_; }
    int bleed() const { return bleed_; }
    // The room's height (the content's whole height).
    void setRoomHeight(int height);
    // With a maximum width, that width: a layout that aligns it still gives it the whole column up to it.
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Watches every widget between the room and the host, whose moves move the room.
    void watchAncestors();
    void follow();
    // The room's or an ancestor's change of parent, place, size or visibility.
    void react(const QEvent* event);

    QPointer<QWidget> content_;
    QPointer<QWidget> host;
    int bleed_;
    QList<QPointer<QWidget>> watched;
};
