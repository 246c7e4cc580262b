/*
 * Compares page elements, converts tools to and from their names, and gives typed access to an
 * item's payload. An InkItem moves the element it is built from into a shared constant payload,
 * which the accessors then lend out as a pointer or a reference. Equality of items goes first by
 * case, then by payload, and so ends in the three element comparisons.
 */
#include "Ink.h"

#include "JSON.h"

bool operator==(const InkStroke& a, const InkStroke& b) {
    return sameText(a.id, b.id) && a.c == b.c && a.l == b.l && a.tool == b.tool && a.multiply == b.multiply &&
           sameText(a.color, b.color) && a.width == b.width && a.opacity == b.opacity && a.t0 == b.t0 &&
           a.pts == b.pts;
}

QString rawValue(InkStroke::Tool tool) {
    switch (tool) {
    case InkStroke::Tool::pen:
        return QStringLiteral("pen");
    case InkStroke::Tool::highlighter:
        return QStringLiteral("highlighter");
    case InkStroke::Tool::pencil:
        return QStringLiteral("pencil");
    }
    return {};
}

std::optional<InkStroke::Tool> inkToolFromRaw(const QString& raw) {
    // Searching through rawValue keeps both directions in step: a new tool needs its name there
    // and an entry in this list.
    for (auto tool : {InkStroke::Tool::pen, InkStroke::Tool::highlighter, InkStroke::Tool::pencil})
        if (raw == rawValue(tool)) return tool;
    return std::nullopt;
}

bool operator==(const InkText& a, const InkText& b) {
    return sameText(a.id, b.id) && a.c == b.c && a.l == b.l && a.x == b.x && a.y == b.y && a.w == b.w &&
           a.h == b.h && sameText(a.plain, b.plain);
}

bool operator==(const InkTomb& a, const InkTomb& b) {
    return sameText(a.id, b.id) && a.c == b.c && a.l == b.l;
}

InkItem::InkItem(InkStroke stroke) : v(std::make_shared<const InkStroke>(std::move(stroke))) {}
InkItem::InkItem(InkText text) : v(std::make_shared<const InkText>(std::move(text))) {}
InkItem::InkItem(InkTomb tomb) : v(std::make_shared<const InkTomb>(std::move(tomb))) {}

const InkStroke* InkItem::stroke() const {
    auto p = std::get_if<std::shared_ptr<const InkStroke>>(&v);
    return p ? p->get() : nullptr;
}

const InkText* InkItem::text() const {
    auto p = std::get_if<std::shared_ptr<const InkText>>(&v);
    return p ? p->get() : nullptr;
}

const InkTomb* InkItem::tomb() const {
    auto p = std::get_if<std::shared_ptr<const InkTomb>>(&v);
    return p ? p->get() : nullptr;
}

const QString& InkItem::id() const {
    // The explicit return type matters: without it the lambda would return a copy, and the
    // function a reference to a dead temporary. The reference lasts as long as some item still
    // holds the payload.
    return std::visit([](const auto& item) -> const QString& { return item->id; }, v);
}

qint64 InkItem::c() const {
    return std::visit([](const auto& item) { return item->c; }, v);
}

bool operator==(const InkItem& a, const InkItem& b) {
    // Must come first, because std::get below throws when b holds another case than a.
    if (a.v.index() != b.v.index()) return false;
    return std::visit(
        [&b](const auto& item) {
            using Ptr = std::decay_t<decltype(item)>;
            const Ptr& other = std::get<Ptr>(b.v);
            // Copies of one item share a pointer and are equal at once, which spares comparing
            // every point of a long stroke.
            return item == other || *item == *other;
        },
        a.v);
}
