// JSON text from outside (rows, bodies, replies): whatever parses writes a text that parses to the same
// value, and that text is a fixed point of parsing and writing.

#include "FuzzInput.h"
#include "JSON.h"

#include <cmath>

namespace {
// The value as its text keeps it: a number without a text (an infinity from a huge literal) becomes null.
JSON asWritten(const JSON& value) {
    if (const auto n = value.number()) return std::isfinite(*n) ? value : JSON();
    if (const JSONArray* array = value.arrayPtr()) {
        JSONArray out;
        for (const JSON& element : *array)
            out.append(asWritten(element));
        return out;
    }
    if (const JSONObject* object = value.objectPtr()) {
        QList<JSONObject::Pair> pairs;
        for (const auto& [key, element] : object->pairs())
            pairs.append({key, asWritten(element)});
        return JSONObject(pairs);
    }
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = fuzzText(data, size);
    const auto value = JSON::parse(input);
    if (!value) return 0;
    const QString text = value->text();
    const auto again = JSON::parse(text);
    FUZZ_CHECK(again.has_value(), "written: " + text);
    FUZZ_CHECK(again->text() == text, "written: " + text + "\nthen: " + again->text());
    FUZZ_CHECK(*again == asWritten(*value), "input: " + input + "\nwritten: " + text);
    FUZZ_CHECK(value->text() == text, "writing twice differs: " + text);
    return 0;
}
