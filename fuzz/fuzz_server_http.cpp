// The local server's request reader, fed the bytes in two pieces (the first byte says where to cut): it
// either waits, fails with a status, or yields requests whose raw bytes are exactly what it consumed.
#include "ServerHttp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);
    LocalServer::Http::Reader reader;
    QByteArray consumed;
    for (const QByteArray& piece : {bytes.left(cut), bytes.mid(cut)}) {
        reader.feed(piece);
        while (const std::optional<LocalServer::Http::Request> request = reader.next()) {
            consumed += request->raw;
            request->path();
            request->query();
            request->header("Content-Length");
        }
    }
    if (!bytes.startsWith(consumed)) std::abort();
    return 0;
}
