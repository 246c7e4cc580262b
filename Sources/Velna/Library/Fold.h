#pragma once
// The text folding every search of the application uses: letter case, diacritics (non-spacing marks) and
// character width are ignored, then the Arabic letter rules (tatweel dropped; alef with hamza above or below
// and alef with madda to bare alef; alef maqsura to yeh; teh marbuta to heh). The query and the searched text
// must both be folded with it. Pure and safe on any thread.

#include <QString>
#include <QStringView>

namespace Fold {
QString text(QStringView text);
// The same folding computed by ICU over the whole text, without the per-character table text() uses. Slower;
// text() falls back to it where folding character by character could differ.
QString slow(QStringView text);
} // namespace Fold
