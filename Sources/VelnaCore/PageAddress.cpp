/*
 * Builds the addresses of published pages and join links, and decides which page addresses may be
 * opened. For a page, the handle must pass validHandle and the slug is escaped by segment, while
 * the domain goes in as given. The check on opening applies the same handle rule to whatever
 * stands before the domain in a host.
 */
#include "PageAddress.h"

namespace {

bool isUnreserved(char32_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.' || c == u'_' || c == u'~';
}

// A letter, mark or digit beyond ASCII, which an address may carry as it is.
bool keepsAsIs(char32_t c) {
    if (c < 0x80) return false;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Number_DecimalDigit:
        return true;
    // Numbers other than decimal digits end here: "½" is written %C2%BD.
    default:
        return false;
    }
}

} // namespace

bool PageAddress::validHandle(const QString& handle) {
    if (handle.isEmpty() || handle.size() > 63) return false;
    if (handle.front() == u'-' || handle.back() == u'-') return false;
    for (const QChar c : handle) {
        const char16_t u = c.unicode();
        const bool fits =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-';
        if (!fits) return false;
    }
    return true;
}

QString PageAddress::segment(const QString& slug) {
    QString out;
    out.reserve(slug.size());
    // Goes by code points, so a surrogate pair is encoded as one character. A slash is escaped
    // too: "a/b" gives "a%2Fb", still one segment.
    for (const char32_t c : slug.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (isUnreserved(c) || keepsAsIs(c))
            out.append(one);
        else
            out.append(QString::fromLatin1(QUrl::toPercentEncoding(one)));
    }
    return out;
}

std::optional<QString> PageAddress::url(const QString& slug, const std::optional<QString>& handle,
                                        const QString& domain) {
    // Dots are unreserved, so segment would leave "." and ".." as they are, and URL resolution
    // treats those as path steps.
    if (slug.isEmpty() || slug == u"." || slug == u"..") return std::nullopt;
    const bool named = handle && !handle->isEmpty();
    if (named && !validHandle(*handle)) return std::nullopt;
    QString address = QStringLiteral("https://");
    if (named) address += *handle + u'.';
    return address + domain + u'/' + segment(slug);
}

bool PageAddress::opensPage(const QUrl& address, const QString& domain) {
    // Port -1 means that none was written; an explicit :443 is refused as well.
    if (!address.isValid() || address.scheme() != u"https" || !address.userInfo().isEmpty() ||
        address.port() != -1 || domain.isEmpty())
        return false;
    const QString host = address.host().toLower();
    const QString pages = domain.toLower();
    if (host == pages) return true;
    // The dot belongs to the match: under "example.org", "notexample.org" fails here.
    if (!host.endsWith(u'.' + pages)) return false;
    // Only one label may remain: "a.b.example.org" leaves "a.b", whose dot validHandle refuses.
    return validHandle(host.chopped(pages.size() + 1));
}

QString PageAddress::joinLink(const QString& siteHost, const QString& token) {
    return QStringLiteral("https://") + siteHost + QStringLiteral("/workspace?join=") +
           QString::fromLatin1(QUrl::toPercentEncoding(token));
}
