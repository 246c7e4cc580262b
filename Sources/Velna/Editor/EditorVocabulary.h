#pragma once
// The note's data as the editor holds it. Each paragraph is one text block whose format carries the paragraph
// keys (kind, depth, tick, kept paragraph attributes, carried block); each run of text carries the run keys
// (marks, link, colours, kept marks, inline atom) in its character format. Both are user properties under
// the same short keys as the editor delta. Looks (fonts, colours, spacing) are derived and never stored here.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextFormat>

#include <optional>

// The kind of a paragraph.
class Kind {
public:
    enum Value : quint8 {
        title,
        heading,
        subheading,
        h4,
        h5,
        h6,
        body,
        bullet,
        number,
        check,
        quote,
        mono,
        rule,
        x,
        // The look of a level-1 heading inside the body; never stored.
        heading1,
    };

    constexpr Kind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exactly the fifteen raw values; anything else (another case, the empty text) gives none.
    static std::optional<Kind> fromRawValue(QStringView raw);
    QString rawValue() const;

    // Bullet, number and check items.
    bool isList() const { return value_ == bullet || value_ == number || value_ == check; }
    // Rules and carried blocks: paragraphs whose text is one object character the editor draws itself.
    bool isObject() const { return value_ == rule || value_ == x; }
    // The heading levels below the title, and the body's level-1 headings.
    bool isHeading() const { return (value_ >= heading && value_ <= h6) || value_ == heading1; }

private:
    Value value_;
};

namespace Keys {
// Paragraph keys: "k", "n", "c", "pa", "x".
const QStringList& block();
// Run keys: "b", "i", "u", "s", "l", "f", "h", "pm", "io".
const QStringList& inlines();
// The paragraph keys, then the run keys.
const QStringList& all();

// The format property that holds a key; -1 for a key outside the vocabulary.
int property(QStringView key);
bool isBlockKey(QStringView key);
} // namespace Keys

// The format properties of the vocabulary, in the order of Keys::all, and the editor's own bookkeeping.
namespace Prop {
enum : int {
    kind = QTextFormat::UserProperty + 0x400,
    depth,
    ticked,
    extra,   // "pa"
    carried, // "x"
    bold,
    italic,
    underline,
    strike,
    link,
    color, // "f"
    highlight,
    marks, // "pm"
    atom,  // "io"
    label, // the label an inline atom shows and saves back; not a delta key
};
} // namespace Prop

// Object types of the characters the editor draws itself.
namespace EditorObject {
enum : int {
    // An inline atom: one character drawn as a chip with its label.
    atom = QTextFormat::UserObject + 1,
    // The one character of a rule or carried-block paragraph; the decorations draw the paragraph.
    block,
};
} // namespace EditorObject
