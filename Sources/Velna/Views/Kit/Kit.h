#pragma once
// The shared view kit every page is built from: the page scaffold (Page, PageHead, PageTitle with its Brush
// stroke, Columns), labels (SectionLabel, KeyHint, Leader), the button styles (PrimaryButton, QuietButton,
// IconButton) and LinkButton, the hover/selection background (Wash, WashWidget), the assistant's DaloMark and
// the application mark (Brand), and bidi alignment. Every view reads its theme tokens when it paints and its
// direction from its own layoutDirection(); none holds model data. Sizes are logical pixels.

#include "Theme.h"

#include <QAbstractButton>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QPainterPath>
#include <QScrollArea>
#include <QString>
#include <QTextOption>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QVBoxLayout;
class HoverFade;
class StateFade;

// The highlighter stroke under a page title.
namespace Brush {
// The stroke's closed outline for a rectangle; its ends bulge slightly past the rectangle.
QPainterPath path(const QRectF& rect);
} // namespace Brush

// One line of title text in the display face, optionally on a highlighter stroke that starts low under the
// beginning of the title and rises towards its end (mirrored in right-to-left layouts).
class PageTitle : public QWidget {
public:
    PageTitle(const QString& text, qreal size, bool brush, QWidget* parent = nullptr);

    // Where the line and the stroke lie, in left-to-right coordinates with the widget's origin at (0, 0).
    struct Placement {
        QRectF line;   // the text line, without the extra space below it
        QRectF stroke; // the stroke's rectangle (empty without brush)
        QSizeF size;   // everything, the stroke's overhang and bulges included
    };
    static Placement placement(qreal lineWidth, qreal lineHeight, qreal size, bool brush);
    // The space added below the line for the stroke: 0.16 × size, none without brush.
    static qreal extraSpace(qreal size, bool brush) { return brush ? size * 0.16 : 0; }
    static qreal strokeHeight(qreal size) { return size * 0.27; }

    QString text() const { return text_; }
    void setText(const QString& text);
    qreal titleSize() const { return size; }
    bool hasBrush() const { return brush; }
    QFont font() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    qreal size;
    bool brush;
};

// A small heading over a section of a page.
class SectionLabel : public QWidget {
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A dotted line filling the room between a row's title and its figures.
class Leader : public QWidget {
public:
    explicit Leader(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The dotted pen: about 1.4 across, one dot every 5.1.
    static QPen pen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The rounded background of hovered and selected rows.
namespace Wash {
// accentSoft while selected, else wash by the hover amount (0 to 1), else clear.
QColor fill(const Tokens& tokens, qreal selected, qreal hover);
void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);
} // namespace Wash

// A widget that tracks the pointer and paints the wash behind whatever a subclass or its children draw.
class WashWidget : public QWidget {
public:
    explicit WashWidget(bool selected = false, qreal radius = 8, QWidget* parent = nullptr);
    bool isSelected() const { return selected; }
    void setSelected(bool selected);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    bool isHovered() const;
    // The fill drawn now, mid-fade included.
    QColor washFill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected;
    qreal radius_;
    HoverFade* hoverFade;
    StateFade* selectFade;
};

// A key-shortcut chip such as "Ctrl+K", always laid out left to right. Made from the key sequence a command
// binds, its text comes from KeyText; a plain text is shown as it is.
class KeyHint : public QWidget {
public:
    KeyHint(const QString& text, bool onAccent = false, QWidget* parent = nullptr);
    KeyHint(const QKeySequence& keys, bool onAccent = false, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

    static QFont font();
    static QSizeF chipSize(const QString& text);
    static QColor textColor(const Tokens& tokens, bool onAccent);
    static QColor fillColor(const Tokens& tokens, bool onAccent);
    static void paintChip(QPainter& painter, const QRectF& rect, const QString& text, const Tokens& tokens,
                          bool onAccent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool onAccent;
};

// What a button style draws in one state.
struct ButtonLook {
    QColor fill;
    QColor label;
    qreal opacity = 1;
    qreal scale = 1;
    bool operator==(const ButtonLook&) const = default;
};

// The common ground of the three button styles: a label of an optional symbol, the text and an optional key
// hint, hover tracking, and painting by the style's look. Clicks do not take the keyboard focus.
class KitButton : public QAbstractButton {
public:
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& name);
    QString keyHint() const { return keyHint_; }
    void setKeyHint(const QString& text);
    // The hint of the keys a command binds, as KeyText writes them.
    void setKeyHint(const QKeySequence& keys);
    // Centred by default; Qt::AlignLeading puts the label at the leading end of a wider button.
    void setContentAlignment(Qt::Alignment alignment);
    bool isHovered() const;
    // The look drawn now, mid-fade included.
    virtual ButtonLook currentLook() const = 0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    struct Metrics {
        qreal fontSize;
        QFont::Weight weight;
        qreal padding; // at each end of the label
        qreal height;
        qreal radius;
    };
    KitButton(const QString& text, QWidget* parent);
    virtual Metrics metrics() const = 0;
    // Extra painting under the fill (the primary button's shadow) and the room kept for it at the bottom.
    virtual void paintUnderFill(QPainter&, const QPainterPath&) {}
    virtual qreal shadowRoom() const { return 0; }
    qreal hoverAmount() const;
    bool pressed() const { return isDown(); }

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

    QFont labelFont() const;
    bool keyHintOnAccent = false;

private:
    QSizeF labelSize() const;
    void paintButton(QPainter& painter, const ButtonLook& look);
    void paintLabel(QPainter& painter, const QRectF& rect, const QColor& color);

    QString symbol_;
    QString keyHint_;
    Qt::Alignment contentAlignment = Qt::AlignHCenter;
    HoverFade* hoverFade;
};

// The accent-filled button.
class PrimaryButton : public KitButton {
public:
    explicit PrimaryButton(const QString& text = {}, bool compact = false, QWidget* parent = nullptr);
    static ButtonLook look(const Tokens& tokens, bool enabled, bool pressed);
    ButtonLook currentLook() const override;
    bool isCompact() const { return compact; }

protected:
    Metrics metrics() const override;
    void paintUnderFill(QPainter& painter, const QPainterPath& shape) override;
    qreal shadowRoom() const override { return 1; }

private:
    bool compact;
};

// The quiet button: a faint wash at rest that darkens under the pointer or while pressed.
class QuietButton : public KitButton {
public:
    explicit QuietButton(const QString& text = {}, bool compact = false, QWidget* parent = nullptr);
    // `hover` runs from 0 (away) to 1 (over).
    static ButtonLook look(const Tokens& tokens, bool enabled, bool pressed, qreal hover);
    ButtonLook currentLook() const override;
    bool isCompact() const { return compact; }

protected:
    Metrics metrics() const override;

private:
    bool compact;
};

// A square button showing one symbol.
class IconButton : public KitButton {
public:
    explicit IconButton(const QString& symbol, qreal size, QWidget* parent = nullptr);
    static ButtonLook look(const Tokens& tokens, bool enabled, bool pressed, qreal hover);
    ButtonLook currentLook() const override;
    qreal size() const { return side; }
    // The point size the symbol is drawn for (14 unless set).
    void setSymbolSize(qreal pointSize);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    Metrics metrics() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal side;
    qreal symbolSize = 14;
};

// A text link in the accent colour, with an arrow towards the reading direction that moves on hover.
class LinkButton : public QAbstractButton {
public:
    LinkButton(const QString& title, bool arrow, std::function<void()> action = {},
               QWidget* parent = nullptr);
    bool hasArrow() const { return arrow; }
    // The arrow's symbol and its shift at the given hover amount, for the widget's direction.
    QString arrowSymbol() const;
    qreal arrowShift(qreal hover) const;
    bool isHovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool arrow;
    HoverFade* hoverFade;
};

// The page scaffold: a vertical scroll view whose content column is at most 1040 wide, with 52 at both
// sides, 10 above and 64 below, centred in the full width. Add the page's views to content().
class Page : public QScrollArea {
public:
    explicit Page(QWidget* parent = nullptr);
    // The column: a stack with no spacing.
    QVBoxLayout* content() const { return column; }
    QWidget* contentWidget() const { return body; }

    static constexpr int maxWidth = 1040;
    static constexpr int sideSpace = 52;
    static constexpr int topSpace = 10;
    static constexpr int bottomSpace = 64;

private:
    QWidget* body;
    QVBoxLayout* column;
};

// A container that places its children itself: again whenever its size, its direction or a child's size
// hint changes. Its height follows its width.
class PlacingWidget : public QWidget {
public:
    explicit PlacingWidget(QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }

protected:
    virtual void place() = 0;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A page's head: an optional small line above, the title with its stroke and a row of actions, beside the
// title when they fit and under it when not; 34 of space below.
class PageHead : public PlacingWidget {
public:
    PageHead(const std::optional<QString>& above, const QString& title, const QList<QWidget*>& actions = {},
             QWidget* parent = nullptr);
    void addActionWidget(QWidget* action);
    PageTitle* titleView() const { return title; }
    std::optional<QString> above() const { return above_; }
    void setAbove(const std::optional<QString>& above);
    // Whether the actions sit beside the title at the current width.
    bool isWide() const { return wide; }
    // The width the title and actions need side by side.
    int wideWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void place() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int aboveHeight() const;
    int formHeight(bool wide) const;

    std::optional<QString> above_;
    PageTitle* title;
    QList<QWidget*> actions;
    bool wide = true;
};

// Two columns: the main one (at least 440, taking the rest) and the side one (272), 56 apart; stacked
// (40 apart, the side at most 520 wide) when the wide form does not fit. Fill main() and margin().
class Columns : public PlacingWidget {
public:
    explicit Columns(QWidget* parent = nullptr);
    QVBoxLayout* main() const { return mainLayout; }
    QVBoxLayout* margin() const { return marginLayout; }
    QWidget* mainColumn() const { return mainWidget; }
    QWidget* marginColumn() const { return marginWidget; }
    bool isWide() const { return wide; }
    // The narrowest width that takes the wide form.
    int wideWidth() const;

    static constexpr int spacing = 56;
    static constexpr int mainMinWidth = 440;
    static constexpr int sideWidth = 272;
    static constexpr int stackedSpacing = 40;
    static constexpr int stackedSideMaxWidth = 520;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void place() override;

private:
    QWidget* mainWidget;
    QWidget* marginWidget;
    QVBoxLayout* mainLayout;
    QVBoxLayout* marginLayout;
    bool wide = true;
};

// The application mark.
namespace Brand {
// The mark, made once: the "logo-mark.png" resource, else the "leaf" symbol, else an empty image.
const QImage& mark();
// The mark from a file path: the image when it loads, else the symbol's image, else an empty image.
QImage load(const std::optional<QString>& path, const QString& fallbackSymbol = QStringLiteral("leaf"));
// Draws the mark's shape (not its colours) in `color`, stretched to `rect` with smooth scaling.
void paint(QPainter& painter, const QRectF& rect, const QColor& color);
} // namespace Brand

// The assistant's round mark: the application mark on a soft accent circle.
class DaloMark : public QWidget {
public:
    explicit DaloMark(qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size;
};

// A rectangle given in left-to-right terms, placed for `direction`: mirrored across `within` for right to
// left. QStyle::visualRect for fractional rectangles.
QRectF visualRect(Qt::LayoutDirection direction, const QRectF& within, const QRectF& rect);

// Where text sits in a layout of `direction`: a text whose own direction differs keeps its natural side, so
// it gets Qt::AlignTrailing; otherwise Qt::AlignLeading.
Qt::Alignment bidi(const QString& text, Qt::LayoutDirection direction);
// Aligns a label by its text and fills the width it is offered.
void bidi(QLabel* label, Qt::LayoutDirection direction);

// One line of text in `rect`, cut with "…" where the text itself ends. It is laid out in its own direction
// (its first strong letter decides), so an English title in an Arabic window is cut at its right end and an
// Arabic one in an English window at its left; the line sits at the leading side of a view laid out in
// `direction`. Every one-line title or detail that may be cut is drawn through here.
void paintTextLine(QPainter& painter, const QRectF& rect, const QString& text, Qt::LayoutDirection direction,
                   Qt::Alignment vertical = Qt::AlignVCenter);
// How paintTextLine lays its text out: the text's own direction, placed at the view's leading side.
QTextOption textLineOption(const QString& text, Qt::LayoutDirection direction,
                           Qt::Alignment vertical = Qt::AlignVCenter);
