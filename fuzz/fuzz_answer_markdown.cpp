// The assistant's answers as they arrive from outside, read as Markdown for the bubbles: every line of the
// answer is a line of what is shown, markup only ever hides characters, runs are never empty and each differs
// in style from the one before, links go only to the web, and reading the same text twice gives the same.
//
// Input: the answer's text (UTF-8, or UTF-16 after FF FE).

#include "AnswerMarkdown.h"
#include "FuzzInput.h"

#include <QGuiApplication>

using AnswerMarkdown::Run;

namespace {

QString show(const QList<Run>& runs) {
    QString out;
    for (const Run& run : runs)
        out += QStringLiteral("[%1%2%3%4 %5]")
                   .arg(run.bold ? "b" : "", run.italic ? "i" : "", run.strike ? "s" : "", run.code ? "c" : "",
                        run.href) +
               run.text;
    return out;
}

qsizetype lineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.count(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt's text document needs the GUI module's fonts; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0; // an answer's worth; longer inputs only slow the search
    const QString answer = fuzzText(data, size);
    const QList<Run> runs = AnswerMarkdown::runs(answer);
    QString text;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        FUZZ_CHECK(!runs[i].text.isEmpty(), answer + "\n" + show(runs));
        FUZZ_CHECK(i == 0 || !runs[i].sameStyle(runs[i - 1]), answer + "\n" + show(runs));
        FUZZ_CHECK(runs[i].href.isEmpty() || AnswerMarkdown::opens(QUrl(runs[i].href)),
                   answer + "\n" + show(runs));
        text += runs[i].text;
    }
    FUZZ_CHECK(text.count(u'\n') == lineBreaks(answer), answer + "\nshown: " + text);
    FUZZ_CHECK(text.size() <= answer.size(), answer + "\nshown: " + text);
    FUZZ_CHECK(AnswerMarkdown::runs(answer) == runs, answer);
    return 0;
}
