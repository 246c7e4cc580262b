// Notebook manifests from outside (the synced body of a notebook note): whatever the JSON holds, the pages
// that come out have sizes a page can have, at most 5,000 of them, PDF indexes that name a page, and papers
// and rulings that stay on the page.

#include "FuzzInput.h"
#include "InkManifest.h"
#include "InkPageLayout.h"

#include <algorithm>
#include <cmath>

namespace {

QString describe(const InkManifest::Page& page) {
    return QStringLiteral("page %1 %2x%3 bg %4").arg(page.id).arg(page.w).arg(page.h).arg(page.bg);
}

bool inRange(double side) {
    return std::isfinite(side) && side >= InkManifest::minSide && side <= InkManifest::maxSide;
}

void checkPattern(const InkManifest::Page& page) {
    const InkManifest::Pattern p = InkManifest::pattern(page.bg, page.w, page.h);
    FUZZ_CHECK(p.lines.size() % 4 == 0 && p.dots.size() % 2 == 0, describe(page));
    // A ruled line ends 28 points before the right edge, so on a page narrower than that it runs backwards.
    const double left = std::min(0.0, page.w - InkManifest::spacing),
                 right = std::max(page.w, InkManifest::spacing);
    const auto onPage = [&](const QList<double>& xy) {
        for (qsizetype i = 0; i + 1 < xy.size(); i += 2)
            if (!(xy[i] >= left && xy[i] <= right && xy[i + 1] >= 0 && xy[i + 1] <= page.h)) return false;
        return true;
    };
    FUZZ_CHECK(onPage(p.lines) && onPage(p.dots), describe(page));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<JSON> json = JSON::parse(fuzzText(data, size));
    if (!json) return 0;
    const std::optional<InkManifest> manifest = InkManifest::fromJSON(*json);
    if (!manifest) return 0;
    FUZZ_CHECK(manifest->pages.size() <= InkManifest::maxPages, QString::number(manifest->pages.size()));
    qsizetype patterns = 0;
    for (const InkManifest::Page& page : manifest->pages) {
        FUZZ_CHECK(inRange(page.w) && inRange(page.h), describe(page));
        FUZZ_CHECK(!page.pdf || page.pdf->index >= 0, describe(page));
        const std::optional<InkPageLayout::Paper> paper = InkPageLayout::paper(page.tone);
        FUZZ_CHECK(!paper || paper->rgb <= 0xFFFFFF, describe(page) + " tone " + page.tone.value_or(""));
        // Rulings of the largest pages take a while; a few per input keep the fuzzer quick.
        if (patterns++ < 4) checkPattern(page);
        const double k = InkPageLayout::scale(InkPageLayout::viewWidth(1200), page.w);
        FUZZ_CHECK(std::isfinite(k) && k > 0, describe(page));
    }
    return 0;
}
