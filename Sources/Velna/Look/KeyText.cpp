#include "KeyText.h"

namespace KeyText {

QString of(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

QString tip(const QString& text, const QKeySequence& keys) {
    // Left-to-right marks on both sides keep "Ctrl+[" from turning into "]+Ctrl" in an Arabic tooltip.
    const QChar ltr(0x200E);
    return text + QStringLiteral("  ") + ltr + of(keys) + ltr;
}

} // namespace KeyText
