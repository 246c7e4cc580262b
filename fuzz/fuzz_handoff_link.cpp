// The "velna://auth" link a browser hands back: parsing never fails loudly, and whatever it accepts is a pair
// of tokens that parse again to the same pair.
#include "Handoff.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Handoff::Link> link = Handoff::parse(QUrl(text));
    if (!link) return 0;
    if (!Handoff::isToken(link->code) || !Handoff::isToken(link->state)) std::abort();
    const QUrl again(QStringLiteral("velna://auth?code=") + link->code + QStringLiteral("&state=") +
                     link->state);
    if (Handoff::parse(again) != link) std::abort();
    return 0;
}
