// Replies of the backend and the authentication service: the envelope, the client object and the token's
// expiry. The first two bytes are the HTTP status, the rest the body.
#include "AuthClient.h"
#include "Backend.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int status = (data[0] << 8 | data[1]) % 600;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    try {
        Backend::decode(status, body);
    } catch (const NetError&) {
    }
    const JSON parsed = JSON::parse(QString::fromUtf8(body)).value_or(JSON());
    AuthClient::person(parsed, QStringLiteral("s1"));
    if (const std::optional<JSON> response = parsed[QStringLiteral("response")])
        AuthClient::person(*response, QStringLiteral("s1"));
    AuthClient::expiry(QString::fromUtf8(body));
    return 0;
}
