/*
 * Finds the first rule that fits a request by its count, method, function and path, and uses up
 * one of that rule's count.
 */
#include "ServerFaults.h"

namespace LocalServer {

QRegularExpression pathPattern(const QString& glob) {
    QStringList pieces = glob.split(u'*');
    // Escaping piece by piece keeps a "." in a path a plain dot; only the "*" between pieces
    // become ".*".
    for (QString& piece : pieces)
        piece = QRegularExpression::escape(piece);
    return QRegularExpression(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".*"))));
}

bool Fault::matches(const Http::Request& request, const QString& functionName) const {
    if (count == 0) return false;
    if (method && *method != request.method) return false;
    if (function && *function != functionName) return false;
    return pathPattern(path).match(request.path()).hasMatch();
}

std::optional<Fault> FaultRules::take(const Http::Request& request, const QString& functionName) {
    for (Fault& rule : rules)
        if (rule.matches(request, functionName)) {
            // The rule returned is a copy that carries the count already lowered.
            if (rule.count > 0) --rule.count;
            return rule;
        }
    return std::nullopt;
}

} // namespace LocalServer
