#pragma once
// The elements of a handwriting notebook page: pen strokes, text boxes and deletion markers. Pages are
// written on other clients; here they are only read and drawn.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <variant>

struct InkStroke {
    enum class Tool { pen, highlighter, pencil };

    QString id;
    qint64 c = 0; // ordering key of the item
    qint64 l = 0; // carried, not used by the viewer
    Tool tool = Tool::pen;
    bool multiply = false; // blended by multiplication on light pages
    QString color;         // a palette token ("@blue") or "#" and six hexadecimal digits
    double width = 0;      // points
    double opacity = 1;    // 0 to 1
    qint64 t0 = 0;         // carried, not used by the viewer
    QList<float> pts;      // six floats per point: x, y, pressure and three the viewer does not read

    qsizetype count() const { return pts.size() / 6; }
    friend bool operator==(const InkStroke& a, const InkStroke& b);
};

QString rawValue(InkStroke::Tool tool);
// Exact; nothing for any other text.
std::optional<InkStroke::Tool> inkToolFromRaw(const QString& raw);

struct InkText {
    QString id;
    qint64 c = 0;
    qint64 l = 0;
    double x = 0; // the box's top-left corner and size, in page points
    double y = 0;
    double w = 0;
    double h = 0;
    QString plain; // the box's text without formatting

    friend bool operator==(const InkText& a, const InkText& b);
};

// A deletion marker: the item with this id is gone.
struct InkTomb {
    QString id;
    qint64 c = 0;
    qint64 l = 0;

    friend bool operator==(const InkTomb& a, const InkTomb& b);
};

// One element of a page. Copies share the payload, so lists of items copy cheaply.
class InkItem {
public:
    enum class Kind { stroke, text, tomb };

    InkItem(InkStroke stroke);
    InkItem(InkText text);
    InkItem(InkTomb tomb);

    Kind kind() const { return Kind(v.index()); }
    // Each gives null when the item is of another case.
    const InkStroke* stroke() const;
    const InkText* text() const;
    const InkTomb* tomb() const;

    // The id and ordering key of whichever case it is.
    const QString& id() const;
    qint64 c() const;

    friend bool operator==(const InkItem& a, const InkItem& b);

private:
    std::variant<std::shared_ptr<const InkStroke>, std::shared_ptr<const InkText>,
                 std::shared_ptr<const InkTomb>>
        v;
};
