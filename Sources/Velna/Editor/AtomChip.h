#pragma once
// Draws the characters the note text holds in place of things it cannot edit: an inline atom (a mention, a
// formula, ...) as a chip with its label, one character the caret, the selection and deleting treat as one
// unit; and the object character of a rule or carried-block paragraph, which takes no room of its own
// because the decorations draw the whole paragraph.

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

class AtomChip : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    // Registers one chip handler for both object types with the document's layout.
    static void install(QTextDocument& document);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;
};
