// The web addresses of sharing: page addresses, public names, invitation links and what may be opened.
#include "PageAddress.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

namespace {

// The expected addresses in the tables spell this domain out in full, so a change here needs the
// same change there.
const QString domain = QStringLiteral("pages.example.com");

// The length limit is tested from both sides: 63 characters pass and 64 fail, 63 being the longest
// label DNS allows. A handle becomes one label of the host, so a dot, slash or @ inside it would
// change which host the address names.
TEST(PageAddress, Handles) {
    const struct {
        QString handle;
        bool valid;
    } cases[] = {
        {"reader", true},           {"a", true},
        {"Ada-99", true},           {QString(63, u'x'), true},
        {QString(64, u'x'), false}, {"", false},
        {"-lead", false},           {"trail-", false},
        {"two.labels", false},      {"evil.com/x?", false},
        {"has space", false},       {"under_score", false},
        {"user@host", false},       {QString::fromUtf8("café"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageAddress::validHandle(c.handle), c.valid) << c.handle.toStdString();
}

// An empty optional in the last column means that no address is made. A missing handle and an
// empty one both give the bare domain, while an invalid handle gives nothing instead of falling
// back to that form.
TEST(PageAddress, Urls) {
    const struct {
        QString slug;
        std::optional<QString> handle;
        std::optional<QString> url;
    } cases[] = {
        {"notes", "reader", "https://reader.pages.example.com/notes"},
        {"notes", std::nullopt, "https://pages.example.com/notes"},
        {"notes", "", "https://pages.example.com/notes"},
        {QString::fromUtf8("café-déjà-vu"), "reader",
         QString::fromUtf8("https://reader.pages.example.com/café-déjà-vu")},
        // The slug is one path segment whatever it holds.
        {"a/../b?c#d", std::nullopt, "https://pages.example.com/a%2F..%2Fb%3Fc%23d"},
        {"100%", std::nullopt, "https://pages.example.com/100%25"},
        {QString::fromUtf8("x\u202Ey"), std::nullopt, "https://pages.example.com/x%E2%80%AEy"},
        // No page: an invalid handle would move the host, and these slugs name no page.
        {"notes", "evil.com/x?", std::nullopt},
        {"notes", "a.b", std::nullopt},
        {"", "reader", std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"..", "reader", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageAddress::url(c.slug, c.handle, domain), c.url) << c.slug.toStdString();
}

// The host must be the domain itself or have exactly one label before it, in either letter case.
// Plain http, a user name or a port is enough to be refused.
TEST(PageAddress, OnlyPagesOpen) {
    const struct {
        QString address;
        bool opens;
    } cases[] = {
        {"https://pages.example.com/notes", true},
        {"https://reader.pages.example.com/notes", true},
        {"https://READER.Pages.Example.com/notes", true},
        {"http://reader.pages.example.com/notes", false},
        {"https://a.b.pages.example.com/notes", false},
        {"https://evilpages.example.com/notes", false},
        {"https://pages.example.com.evil.net/notes", false},
        {"https://user@pages.example.com/notes", false},
        {"https://pages.example.com:8443/notes", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    // Strict parsing leaves malformed text invalid instead of repairing it, so the answer concerns
    // the address as written.
    for (const auto& c : cases)
        EXPECT_EQ(PageAddress::opensPage(QUrl(c.address, QUrl::StrictMode), domain), c.opens)
            << c.address.toStdString();
    // Without this rule an empty domain could match every host, since any text ends with an empty
    // one.
    EXPECT_FALSE(PageAddress::opensPage(QUrl("https://x.example/notes"), ""));
}

// Letters, digits, hyphen and underscore stay readable in the token; a space becomes %20, not a
// plus sign.
TEST(PageAddress, JoinLinks) {
    EXPECT_EQ(PageAddress::joinLink("velna.example", "abc_DEF-123"),
              "https://velna.example/workspace?join=abc_DEF-123");
    // Whatever the token holds stays inside the join value.
    EXPECT_EQ(PageAddress::joinLink("velna.example", "a&b=c#d /e"),
              "https://velna.example/workspace?join=a%26b%3Dc%23d%20%2Fe");
}

} // namespace
