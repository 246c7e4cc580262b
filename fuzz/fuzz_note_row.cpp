// Note rows as the store hands them over, UTF-8 bytes, valid or not: reading one with its search text taken
// as its bytes stand gives the very note that widening and parsing the whole row gives, or nothing as that
// does.

#include "FuzzInput.h"
#include "Model.h"
#include "SameNote.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView row(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Note> expected = noteThroughText(row);
    const std::optional<Note> read = Note::fromRow(row);
    const auto shown = [](const std::optional<Note>& note) {
        return note ? note->json().text() : QStringLiteral("nothing");
    };
    FUZZ_CHECK(identical(read, expected), "row: " + QString::fromUtf8(row) + "\nread: " + shown(read) +
                                              "\nexpected: " + shown(expected));
    return 0;
}
