#pragma once
// Draws the paragraph decorations of the note text: bullets, list numbers, check boxes, quote bars, code
// cards, rules and the cards of carried blocks, under the text; strikethrough lines over it. It keeps no
// note data: it reads the paragraph keys, the looks the styler laid out and the palette of its theme.

#include "Theme.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

class QPainter;
class QTextBlock;
class QTextDocument;

class NoteLayoutManager {
public:
    ThemeID theme = ThemeID::paper;
    // The check boxes drawn by the latest pass, in drawing order: the character index where the item's
    // paragraph starts and its click area (the box grown by 5 on every side), in document coordinates
    // (NoteTextView::toDocument turns a viewport point into them).
    QList<std::pair<int, QRectF>> boxes;

    // Draws the decorations of the paragraphs that meet `exposed` (document coordinates) and rebuilds
    // `boxes`. Paint it before the text.
    void drawBackground(QPainter& painter, const QTextDocument& document, const QRectF& exposed);
    // Draws the strikethrough lines of the paragraphs that meet `exposed`. Paint it after the text.
    void drawForeground(QPainter& painter, const QTextDocument& document, const QRectF& exposed);

    // The click area of a check item's box as the latest layout puts it, in document coordinates; none for
    // another kind of paragraph or one not laid out yet.
    std::optional<QRectF> checkHitArea(const QTextDocument& document, const QTextBlock& block) const;

    // The numbers the number items show, one entry per block; worked out again after forget().
    const QList<int>& numbers(const QTextDocument& document);
    // The document changed: the numbers must be counted again.
    void forget() { numbersValid = false; }

    // The first block that may draw inside `exposed` (document coordinates): one before the first one it
    // meets, as a code card reaches above its first line. For a text laid out as far as exposed's bottom
    // already, as it is after the decorations are drawn.
    static QTextBlock firstExposed(const QTextDocument& document, const QRectF& exposed);

    // Whether the first character of `text` that decides is written right to left: Hebrew, Arabic and their
    // presentation forms say yes, any other letter says no; digits, spaces and punctuation are passed over.
    static bool isRTL(QStringView text);
    // The label of a carried block from the "type" of its JSON text, in the current interface language.
    static QString cardLabel(const std::optional<QString>& json);

private:
    void drawBlock(QPainter& painter, const QTextBlock& block, int number, qreal left, qreal width);

    QList<int> counted;
    bool numbersValid = false;
};
