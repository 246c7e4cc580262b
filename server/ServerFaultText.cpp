/*
 * Turns a one-line fault rule into a Fault and back, with one table tying each kind to its name
 * and to the sort of value it takes. parseRule cuts the trimmed text at the first "@", takes the
 * path and function from the right side, then the count off the end of the left side, which leaves
 * the kind and its value. A step that fails returns at once with its reason, so a Fault comes out
 * only when the whole text was understood. ruleText goes through the same table the other way and
 * writes the parts in the order the parser reads them.
 */
#include "ServerFaultText.h"

#include <QStringList>

namespace LocalServer {

namespace {

// What follows a kind's "=".
enum class Value { none, status, refusal, delay };

struct KindName {
    Fault::Kind kind;
    const char* name;
    Value value;
};

// Both directions look kinds up here, so a kind without an entry can be neither parsed nor
// written: byName and byKind then give null.
constexpr KindName kindNames[] = {
    {Fault::Kind::status, "status", Value::status},
    {Fault::Kind::refusal, "refusal", Value::refusal},
    {Fault::Kind::notJson, "notJson", Value::none},
    {Fault::Kind::html, "html", Value::none},
    {Fault::Kind::dropBefore, "dropBefore", Value::none},
    {Fault::Kind::dropAfter, "dropAfter", Value::none},
    {Fault::Kind::partial, "partial", Value::none},
    {Fault::Kind::hold, "hold", Value::none},
    {Fault::Kind::delay, "delay", Value::delay},
    {Fault::Kind::expiredToken, "expiredToken", Value::none},
    {Fault::Kind::missingToken, "missingToken", Value::none},
};

constexpr int defaultRefusalStatus = 400; // as the backend refuses
// This limit and the next stay within the nine digits number() accepts; a limit above 999999999
// could not be reached.
constexpr int maxCount = 1'000'000;
constexpr int maxDelayMs = 600'000;

const KindName* byName(const QString& name) {
    for (const KindName& k : kindNames)
        if (name == QLatin1String(k.name)) return &k;
    return nullptr;
}

const KindName* byKind(Fault::Kind kind) {
    for (const KindName& k : kindNames)
        if (kind == k.kind) return &k;
    return nullptr;
}

// A whole number of ASCII digits within [low, high]; nothing otherwise.
std::optional<int> number(const QString& text, int low, int high) {
    // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow.
    // Leading zeros count towards the nine.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    int n = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        n = n * 10 + (c.unicode() - u'0');
    }
    if (n < low || n > high) return std::nullopt;
    return n;
}

// The allowed characters leave out "@", ":", "=" and "/", which divide a rule, so a code cannot be
// mistaken for the next part.
bool isCode(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
              c == u'-' || c == u'.'))
            return false;
    return true;
}

// Control characters count as blanks too, so a stray one inside a rule is refused rather than
// becoming part of a path.
bool hasBlank(const QString& text) {
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control) return true;
    return false;
}

ParsedRule refuse(const QString& why) {
    return ParsedRule{std::nullopt, why};
}

QString kindList() {
    QStringList names;
    for (const KindName& k : kindNames)
        names << QLatin1String(k.name);
    return names.join(QStringLiteral(", "));
}

} // namespace

ParsedRule parseRule(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return refuse(QStringLiteral("an empty rule"));
    if (hasBlank(text)) return refuse(QStringLiteral("a blank inside the rule"));

    // The first "@" divides the rule, so a path may hold further ones: "status@a@b" has the path
    // "a@b".
    const qsizetype at = text.indexOf(u'@');
    if (at < 0) return refuse(QStringLiteral("no \"@\" before the path"));
    QString head = text.left(at);
    const QString target = text.mid(at + 1);

    Fault fault;
    // The path and the function.
    const qsizetype hash = target.indexOf(u'#');
    fault.path = hash < 0 ? target : target.left(hash);
    // Only one "/" goes: "@/api" and "@api" both give "api", while "@//api" keeps "/api".
    if (fault.path.startsWith(u'/')) fault.path.remove(0, 1);
    if (fault.path.isEmpty()) return refuse(QStringLiteral("no path after \"@\""));
    // Without a "#" the function stays unset and the rule fits calls of every function; an empty
    // name after "#" is refused rather than taken to mean that.
    if (hash >= 0) {
        const QString function = target.mid(hash + 1);
        if (function.isEmpty()) return refuse(QStringLiteral("no function after \"#\""));
        if (function.contains(u'#')) return refuse(QStringLiteral("a second \"#\""));
        fault.function = function;
    }

    // The count.
    if (const qsizetype colon = head.lastIndexOf(u':'); colon >= 0) {
        // Only the part before "@" is searched, so the colon in
        // "dropAfter:2@api/mutation#sync:push" that belongs to the function is left alone and the
        // count is "2".
        const QString count = head.mid(colon + 1);
        head.truncate(colon);
        if (count == u"*") {
            // FaultRules::take lowers positive counts only, so a negative one never runs out.
            fault.count = -1;
        } else if (const std::optional<int> n = number(count, 1, maxCount)) {
            fault.count = *n;
        } else {
            return refuse(QStringLiteral("the count \"%1\" is not \"*\" or a number from 1 to %2")
                              .arg(count)
                              .arg(maxCount));
        }
    }

    // The kind and its value.
    const qsizetype equals = head.indexOf(u'=');
    const QString name = equals < 0 ? head : head.left(equals);
    // No "=" and an empty value are kept apart: "status" leaves the status of Fault as it is,
    // while "status=" is refused, and so is "html=".
    const std::optional<QString> value = equals < 0 ? std::nullopt : std::optional(head.mid(equals + 1));
    const KindName* kind = byName(name);
    if (!kind) return refuse(QStringLiteral("no kind \"%1\"; the kinds are %2").arg(name, kindList()));
    fault.kind = kind->kind;
    switch (kind->value) {
    case Value::none:
        if (value) return refuse(QStringLiteral("%1 takes no value").arg(name));
        break;
    case Value::status:
        if (value) {
            const std::optional<int> status = number(*value, 100, 599);
            if (!status)
                return refuse(QStringLiteral("the status \"%1\" is not from 100 to 599").arg(*value));
            fault.status = *status;
        }
        break;
    case Value::refusal: {
        if (!value) return refuse(QStringLiteral("refusal needs a code: refusal=CODE"));
        const qsizetype slash = value->indexOf(u'/');
        fault.code = slash < 0 ? *value : value->left(slash);
        if (!isCode(fault.code))
            return refuse(
                QStringLiteral("the code \"%1\" is not made of letters, digits, \"_\", \"-\" and \".\"")
                    .arg(fault.code));
        // Set here because Fault itself starts with 500. "refusal=GONE" gives 400,
        // "refusal=GONE/410" gives 410.
        fault.status = defaultRefusalStatus;
        if (slash >= 0) {
            const std::optional<int> status = number(value->mid(slash + 1), 100, 599);
            if (!status)
                return refuse(
                    QStringLiteral("the status \"%1\" is not from 100 to 599").arg(value->mid(slash + 1)));
            fault.status = *status;
        }
        break;
    }
    case Value::delay: {
        const std::optional<int> ms = value ? number(*value, 0, maxDelayMs) : std::nullopt;
        if (!ms)
            return refuse(QStringLiteral("delay needs milliseconds from 0 to %1: delay=MS").arg(maxDelayMs));
        fault.delayMs = *ms;
        break;
    }
    }
    return ParsedRule{fault, {}};
}

// Fields the text has no place for, such as the method or the message, are dropped. The status of
// a refusal is written even when it is the default, whereas a count of 1 is left out.
QString ruleText(const Fault& fault) {
    const KindName* kind = byKind(fault.kind);
    if (!kind) return {};
    QString text = QLatin1String(kind->name);
    switch (kind->value) {
    case Value::none:
        break;
    case Value::status:
        text += u'=' + QString::number(fault.status);
        break;
    case Value::refusal:
        text += u'=' + fault.code + u'/' + QString::number(fault.status);
        break;
    case Value::delay:
        text += u'=' + QString::number(fault.delayMs);
        break;
    }
    if (fault.count < 0)
        text += QStringLiteral(":*");
    else if (fault.count != 1)
        text += u':' + QString::number(fault.count);
    // A path that itself starts with "/" keeps it: the parser takes one away.
    text += (fault.path.startsWith(u'/') ? QStringLiteral("@/") : QStringLiteral("@")) + fault.path;
    if (fault.function) text += u'#' + *fault.function;
    return text;
}

} // namespace LocalServer
