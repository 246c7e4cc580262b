/*
 * Reads a notebook's page list from JSON and computes the ruling of its papers. Reading is
 * lenient: only a missing page list fails the whole, while a bad page is skipped and a bad field
 * falls back to its default or to nothing. The ruling is worked out separately from a paper name
 * and a size, as flat lists of coordinates.
 */
#include "InkManifest.h"

#include "CheckedWhole.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The pointer leads into the object, so callers copy the text before the JSON goes away.
const QString* stringAt(const JSONObject& o, const char* key) {
    const JSON* v = o.find(QLatin1String(key));
    return v ? v->stringPtr() : nullptr;
}

// A size from the manifest: a finite number, clamped to the sides a page may have; else the default.
double side(const JSONObject& o, const char* key, double fallback) {
    const JSON* v = o.find(QLatin1String(key));
    const std::optional<double> x = v ? v->number() : std::nullopt;
    // Only numbers that are not finite fall back; a finite one is clamped, so 0 becomes 1 and
    // 20000 becomes 14400.
    if (!x || !std::isfinite(*x)) return fallback;
    return std::clamp(*x, InkManifest::minSide, InkManifest::maxSide);
}

// A missing or non-numeric index means the first page; a number that is no usable page index means no PDF.
std::optional<InkManifest::Pdf> pdf(const JSONObject& page) {
    const JSON* v = page.find(QStringLiteral("pdf"));
    const JSONObject* o = v ? v->objectPtr() : nullptr;
    const QString* fileId = o ? stringAt(*o, "fileId") : nullptr;
    if (!fileId) return std::nullopt;
    const JSON* index = o->find(QStringLiteral("index"));
    if (!index || !index->number()) return InkManifest::Pdf{*fileId, 0};
    // The upper bound lets the value fit the int it is cast to below.
    const std::optional<qint64> whole = checkedWhole(index, 0, std::numeric_limits<int>::max());
    if (!whole) return std::nullopt;
    return InkManifest::Pdf{*fileId, int(*whole)};
}

std::optional<InkManifest::Page> page(const JSON& element) {
    const JSONObject* o = element.objectPtr();
    const QString* id = o ? stringAt(*o, "id") : nullptr;
    if (!id) return std::nullopt;
    InkManifest::Page p;
    p.id = *id;
    p.w = side(*o, "w", InkManifest::defaultWidth);
    p.h = side(*o, "h", InkManifest::defaultHeight);
    // Without a text here the page keeps its default "ruled", and likewise an empty tone below.
    if (const QString* bg = stringAt(*o, "bg")) p.bg = *bg;
    if (const QString* tone = stringAt(*o, "tone")) p.tone = *tone;
    p.pdf = pdf(*o);
    const JSON* chunk = o->find(QStringLiteral("chunk"));
    p.hasInk = chunk && !chunk->isNull();
    return p;
}

// Multiples of the spacing from `first` that stay below `limit`.
template <typename Each> void steps(double first, double limit, Each each) {
    // Each position is computed from i instead of being summed up, and the negated test also ends
    // the loop on a NaN.
    for (int i = 0;; ++i) {
        const double at = first + InkManifest::spacing * i;
        if (!(at < limit)) break;
        each(at);
    }
}

} // namespace

bool operator==(const InkManifest::Pdf& a, const InkManifest::Pdf& b) {
    return sameText(a.fileId, b.fileId) && a.index == b.index;
}

bool operator==(const InkManifest::Page& a, const InkManifest::Page& b) {
    // Two missing tones are equal, a missing and a present one are not; the texts are read only
    // when both exist.
    const bool sameTone = a.tone.has_value() == b.tone.has_value() && (!a.tone || sameText(*a.tone, *b.tone));
    return sameText(a.id, b.id) && a.w == b.w && a.h == b.h && sameText(a.bg, b.bg) && sameTone &&
           a.pdf == b.pdf && a.hasInk == b.hasInk;
}

std::optional<InkManifest> InkManifest::fromJSON(const JSON& json) {
    const JSONObject* o = json.objectPtr();
    const JSON* pages = o ? o->find(QStringLiteral("pages")) : nullptr;
    const JSONArray* list = pages ? pages->arrayPtr() : nullptr;
    if (!list) return std::nullopt;
    InkManifest manifest;
    for (const JSON& element : *list) {
        // Counts the pages kept, so skipped elements do not use up the limit.
        if (manifest.pages.size() == maxPages) break;
        if (std::optional<Page> p = page(element)) manifest.pages.append(std::move(*p));
    }
    return manifest;
}

InkManifest::Pattern InkManifest::pattern(const QString& bg, double w, double h) {
    Pattern out;
    // Tested before clamping, which would turn an infinite size into maxSide and draw a full
    // ruling.
    if (!std::isfinite(w) || !std::isfinite(h)) return out;
    w = std::clamp(w, 0.0, maxSide);
    h = std::clamp(h, 0.0, maxSide);
    if (bg == QLatin1String("ruled")) {
        // The top and bottom stay free: a page 842 high has 28 lines, from y = 56 to 812, each
        // inset by one spacing on both sides.
        steps(2 * spacing, h - 14, [&](double y) { out.lines << spacing << y << w - spacing << y; });
    } else if (bg == QLatin1String("grid")) {
        steps(spacing, h, [&](double y) { out.lines << 0 << y << w << y; });
        steps(spacing, w, [&](double x) { out.lines << x << 0 << x << h; });
    } else if (bg == QLatin1String("dot")) {
        // Dots go row by row, none on the page's edges: 595 by 842 gives 30 rows of 21.
        steps(spacing, h, [&](double y) { steps(spacing, w, [&](double x) { out.dots << x << y; }); });
    }
    return out;
}
