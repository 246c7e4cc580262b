// Replies of the notebook file functions ("ink:since", "filesCloud:list" and the part addresses): whatever
// they hold, the files read from them have sizes that are whole and not negative, a cache path stays a name
// inside the cache folder, and a part request carries only an address of the allowed kinds and headers that
// cannot split or take over the request.

#include "CloudFiles.h"
#include "FuzzInput.h"

#include <QDir>

#include <algorithm>

namespace {

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

void checkFile(const CloudFile& file) {
    FUZZ_CHECK(file.partSize >= 0, QStringLiteral("part size %1").arg(file.partSize));
    if (const std::optional<QString> path = CloudFiles::cachePath(QStringLiteral("/cache"), file.id)) {
        FUZZ_CHECK(QDir(QStringLiteral("/cache")).relativeFilePath(*path) == file.id &&
                       !file.id.contains(u'/') && file.id != u".." && file.id != u".",
                   file.id);
    }
}

void checkEntry(const JSON& entry) {
    if (const std::optional<CloudFiles::InkPage> page = CloudFiles::inkPage(entry)) checkFile(page->file);
    if (const std::optional<CloudFile> file = CloudFiles::listedFile(entry)) checkFile(*file);
    const JSONObject* object = entry.objectPtr();
    if (!object) return;
    for (const Net::Header& header : CloudFiles::partHeaders(object->find(QStringLiteral("headers")))) {
        FUZZ_CHECK(!header.first.isEmpty() &&
                       std::all_of(header.first.begin(), header.first.end(), isTokenChar),
                   QString::fromUtf8(header.first));
        FUZZ_CHECK(!header.second.contains('\r') && !header.second.contains('\n') &&
                       !header.second.contains('\0'),
                   QString::fromUtf8(header.second));
    }
    if (const JSON* url = object->find(QStringLiteral("url")); url && url->stringPtr()) {
        const QUrl address(*url->stringPtr(), QUrl::StrictMode);
        if (CloudFiles::acceptablePartAddress(address))
            FUZZ_CHECK(address.scheme() == u"https" || address.scheme() == u"http", address.toString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<JSON> json = JSON::parse(fuzzText(data, size));
    if (!json) return 0;
    const auto each = [](const JSON* list) {
        if (list && list->arrayPtr())
            for (const JSON& entry : *list->arrayPtr())
                checkEntry(entry);
    };
    each(&*json);
    if (const JSONObject* object = json->objectPtr()) {
        each(object->find(QStringLiteral("pages")));
        each(object->find(QStringLiteral("files")));
        checkEntry(*json);
    }
    return 0;
}
