// A fault rule's text, as velna-server takes it from its command line and its control request: reading never
// fails loudly, what is refused says why, and what is accepted is written back as a rule that reads the same.
#include "FuzzInput.h"
#include "ServerFaultText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    const LocalServer::ParsedRule parsed = LocalServer::parseRule(text);
    if (!parsed.fault) {
        FUZZ_CHECK(!parsed.error.isEmpty(), text);
        return 0;
    }
    const LocalServer::Fault& fault = *parsed.fault;
    FUZZ_CHECK(fault.count == -1 || fault.count > 0, text);
    FUZZ_CHECK(!fault.path.isEmpty(), text);
    const QString written = LocalServer::ruleText(fault);
    const LocalServer::ParsedRule again = LocalServer::parseRule(written);
    FUZZ_CHECK(again.fault, written + u' ' + again.error);
    const LocalServer::Fault& read = *again.fault;
    FUZZ_CHECK(read.kind == fault.kind && read.path == fault.path && read.function == fault.function &&
                   read.count == fault.count && read.status == fault.status && read.code == fault.code &&
                   read.delayMs == fault.delayMs,
               text + u' ' + written);
    FUZZ_CHECK(LocalServer::ruleText(read) == written, written);
    return 0;
}
