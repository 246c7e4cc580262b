// Note bodies from outside (synced, shared, imported) through the codec, with the properties its tests
// state: the delta it writes is well formed and the same every time; the canonical body is a fixed point;
// opening and saving a note gives its title and canonical body; and, in documents with unique ids and no odd
// shapes, nodes and marks the editor does not know come back byte for byte.
//
// Input: "g" then the choices of a generated document (the shapes the tests generate); otherwise a body as
// JSON text.

#include "Codec.h"
#include "DocGen.h"
#include "FuzzInput.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {
QString show(const NativeDoc& native) {
    JSONArray ops;
    for (const DeltaOp& op : native.ops) {
        JSONObject attrs;
        for (auto it = op.a.cbegin(); it != op.a.cend(); ++it)
            attrs.set(it.key(), it->json());
        ops.append(JSONArray{op.i, attrs});
    }
    return JSON(ops).text();
}

// Lines closed by single "\n" ops, never a "\n" elsewhere, list depths 1 to 3 only.
bool wellFormed(const NativeDoc& native) {
    if (native.ops.isEmpty() || native.ops.last().i != u"\n") return false;
    for (const DeltaOp& op : native.ops) {
        if (op.i != u"\n" && op.i.contains(u'\n')) return false;
        if (const auto depth = op.a.constFind(QStringLiteral("n")); depth != op.a.cend()) {
            const double n = depth->number().value_or(0);
            if (n != 1 && n != 2 && n != 3) return false;
        }
    }
    return true;
}

JSON canonical(const JSON& doc) {
    return Codec::fromDelta(Codec::toDelta(doc));
}

void checkCanonical(const JSON& doc) {
    const NativeDoc native = Codec::toDelta(doc);
    FUZZ_CHECK(wellFormed(native), doc.text() + "\ndelta: " + show(native));
    FUZZ_CHECK(native == Codec::toDelta(doc), doc.text());
    const JSON once = Codec::fromDelta(native);
    const JSON twice = canonical(once);
    FUZZ_CHECK(once.text() == twice.text(),
               doc.text() + "\nonce:  " + once.text() + "\ntwice: " + twice.text());
}

void checkNote(const QString& title, const JSON& body) {
    const Codec::NoteParts note = Codec::nativeToNote(Codec::noteToNative(title, body));
    FUZZ_CHECK(note.title == title, "title: " + title + "\nsaved: " + note.title);
    const QString expected = canonical(body).text();
    FUZZ_CHECK(note.body.text() == expected,
               body.text() + "\nsaved:     " + note.body.text() + "\ncanonical: " + expected);
}

void checkForeign(const JSON& doc) {
    QStringList before, after;
    QSet<QString> marksBefore, marksAfter;
    foreign(doc, before, marksBefore);
    foreign(canonical(doc), after, marksAfter);
    FUZZ_CHECK(after == before && marksAfter == marksBefore,
               doc.text() + "\ncanonical: " + canonical(doc).text());
}

// A title as a note keeps it: one line, single spaces, trimmed, at most 200 units.
QString titleFrom(QString text) {
    text.replace(Codec::object, u' ');
    return text.simplified().left(200).trimmed();
}

void generated(const uint8_t* data, size_t size) {
    FuzzedDataProvider choices(data, size);
    const bool uniqueIds = choices.ConsumeBool();
    const bool oddShapes = choices.ConsumeBool();
    DocGen gen([&](int n) { return choices.ConsumeIntegralInRange(0, n - 1); }, uniqueIds, oddShapes);
    const QString title = gen.title();
    const JSON doc = gen.doc();
    checkCanonical(doc);
    checkNote(title, doc);
    if (uniqueIds && !oddShapes) checkForeign(doc);
}

void parsed(const QString& text) {
    const auto value = JSON::parse(text);
    if (!value) return;
    checkCanonical(*value);
    // What opens as a note is a "doc" node; anything else opens as an empty one.
    JSON body = *value;
    if (const JSONObject* object = value->objectPtr()) {
        JSONObject doc = *object;
        doc.set(QStringLiteral("type"), "doc");
        body = doc;
    }
    checkNote(titleFrom(Codec::plainText(body)), body);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'g')
        generated(data + 1, size - 1);
    else
        parsed(fuzzText(data, size));
    return 0;
}
