// Markdown from outside (imported files, text from other applications): every text gives a title on one
// line and a document of at least one block that survives its own JSON text and the codec; the inline
// scanner agrees with the backtracking pattern; and the document exports again.

#include "Codec.h"
#include "FuzzInput.h"
#include "InlineReference.h"
#include "Markdown.h"

namespace {
bool isDocument(const JSON& body) {
    const JSONObject* doc = body.objectPtr();
    if (!doc) return false;
    const auto type = (*doc)["type"];
    const auto content = (*doc)["content"];
    return type && type->string() == QStringLiteral("doc") && content && content->arrayPtr() &&
           !content->arrayPtr()->isEmpty();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    const Codec::NoteParts note = Markdown::toDoc(text);
    const QString body = note.body.text();
    FUZZ_CHECK(isDocument(note.body), text + "\nbody: " + body);
    FUZZ_CHECK(!note.title.contains(u'\n'), text + "\ntitle: " + note.title);

    const auto reread = JSON::parse(body);
    FUZZ_CHECK(reread && reread->text() == body, text + "\nbody: " + body);
    const JSON canonical = Codec::fromDelta(Codec::toDelta(note.body));
    FUZZ_CHECK(Codec::fromDelta(Codec::toDelta(canonical)).text() == canonical.text(),
               text + "\nbody: " + body);

    for (const QString& line : text.split(u'\n')) {
        // The backtracking engine is slow on long hostile lines, and refuses text with a lone surrogate.
        if (line.size() > 128 || !line.isValidUtf16()) continue;
        const QString nodes = JSON(Markdown::parseInline(line)).text();
        const QString expected = JSON(inlineByPattern(line)).text();
        FUZZ_CHECK(nodes == expected, line + "\nscanner:   " + nodes + "\nreference: " + expected);
    }

    const QString markdown = Markdown::from(note.title, note.body);
    FUZZ_CHECK(markdown.endsWith(u'\n') && !markdown.endsWith(u"\n\n"), text + "\nexported: " + markdown);
    return 0;
}
