#pragma once
// The two small views the margin is built from: PlaceRow, one navigation row, and GroupHead, a section
// heading.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

class HoverFade;

// One row of the margin: an icon, a title and an optional count, lit when it stands for the page shown.
// Clicks run the row's action; while the pointer is over a row with a disclosure, a chevron in the icon's
// place opens or closes the row's children instead.
class PlaceRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QString icon; // symbol name
        QString title;
        std::optional<qint64> count; // shown when at least 1
        bool quietCount = false;     // plain quiet digits instead of an accent badge
        bool active = false;
        int depth = 0;
        bool quiet = false;             // an invitation rather than a place
        bool small = false;             // the shorter row of pinned notes
        std::optional<bool> disclosure; // none: no children; else whether they are shown
        bool dropping = false;          // a drag of notes is over the row
        bool operator==(const Look&) const = default;

        // A plain row with an icon, everything else at its default.
        static Look of(const QString& icon) {
            Look look;
            look.icon = icon;
            return look;
        }
    };

    // How far each level of depth moves the row's content in.
    static constexpr qreal indentStep = 14;

    PlaceRow(Look look, std::function<void()> action, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    void setLook(const Look& look);
    void setActive(bool active);
    void setDropping(bool dropping);
    // Called by the disclosure chevron.
    std::function<void()> onDisclose;

    bool isHovered() const;
    // The symbol shown in the icon slot now: the chevron while hovered with a disclosure, the filled icon
    // on an active row when one exists, else the icon.
    QString shownSymbol() const;
    // Where the chevron is clicked, in widget coordinates.
    QRect disclosureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The arrow towards the reading end opens a row's children, the other one closes them.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool chevronShown() const { return isHovered() && look_.disclosure.has_value(); }

    Look look_;
    bool pressingChevron = false;
    HoverFade* hoverFade;
};

// A section heading of the margin with a tool at its trailing end.
class GroupHead : public QWidget {
    Q_OBJECT
public:
    GroupHead(const QString& title, QWidget* tool = nullptr, QWidget* parent = nullptr);
    QString title() const { return title_; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};
