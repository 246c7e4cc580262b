// The note editor on a long note (5,000 paragraphs, about 300 K characters) and a short one (200): a
// keystroke with its restyle and repaint (also words typed with spell checking off and on), the structural
// edits (Return, a list depth change, a check box, a bold toggle), opening the note (parse, load, first
// paint), a theme change and the conversion to ops; then the note page: saving the long note after an edit
// (the debounced save, whose conversion runs on the pool, and the save at once when the note is left),
// reading its outline and words, and opening a short note as the palette does, from the route change to the
// first paint, and notes opened back to back, each with the frames of its page change.
// With --page, only the note page; with --saves, only the long note's saves.
// A timing program: each figure is the median (and the 95th percentile) of many runs, in milliseconds, of
// the time on the clock and of the main thread's processor time (which a busy machine inflates less).
#include "AppState.h"
#include "Codec.h"
#include "EditorHost.h"
#include "EditorText.h"
#include "EnchantDictionary.h"
#include "NotePage.h"
#include "NoteTextView.h"
#include "Rows.h"
#include "Shell.h"
#include "Themed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

namespace {

JSON text(const QString& chars, const JSONArray& marks = {}) {
    JSONObject node{{"type", "text"}, {"text", chars}};
    if (!marks.isEmpty()) node.set("marks", JSON(marks));
    return node;
}

JSON paragraphContent(std::mt19937& random, int i) {
    static const QStringList words{"review", "memory", "spaced", "note",           "folder",
                                   "café",   "مراجعة", "درس",    "photosynthesis", "card",
                                   "river",  "garden", "quiet",  "summer"};
    JSONArray inlines;
    QString run;
    for (int w = 0; run.size() < 55; ++w)
        run += words[random() % words.size()] + u' ';
    inlines.append(text(run));
    if (i % 3 == 0) inlines.append(text("bold words", {JSONObject{{"type", "bold"}}}));
    if (i % 7 == 0)
        inlines.append(
            text(" a link",
                 {JSONObject{{"type", "link"},
                             {"attrs", JSONObject{{"href", "https://example.org"}, {"title", nullptr}}}}}));
    if (i % 11 == 0)
        inlines.append(
            JSONObject{{"type", "mention"}, {"attrs", JSONObject{{"id", "u1"}, {"label", "Ann"}}}});
    return JSON(inlines);
}

JSON paragraph(std::mt19937& random, int i) {
    return JSONObject{{"type", "paragraph"}, {"content", paragraphContent(random, i)}};
}

// A note of about `blocks` paragraphs of every kind.
QString noteBody(int blocks) {
    std::mt19937 random(7);
    JSONArray content;
    int made = 0;
    while (made < blocks) {
        const int pick = made % 20;
        if (pick == 0) {
            content.append(JSONObject{{"type", "heading"},
                                      {"attrs", JSONObject{{"level", 2}}},
                                      {"content", JSONArray{text("Section heading")}}});
            ++made;
        } else if (pick < 6) {
            JSONArray items;
            for (int k = 0; k < 4; ++k)
                items.append(
                    JSONObject{{"type", "listItem"}, {"content", JSONArray{paragraph(random, made + k)}}});
            content.append(JSONObject{{"type", pick % 2 ? "bulletList" : "orderedList"}, {"content", items}});
            made += 4;
        } else if (pick == 6) {
            content.append(JSONObject{{"type", "codeBlock"},
                                      {"content", JSONArray{text("let a = 1;\nlet b = a + 1;\nreturn b;")}}});
            made += 3;
        } else if (pick == 7) {
            content.append(JSONObject{
                {"type", "taskList"},
                {"content", JSONArray{JSONObject{{"type", "taskItem"},
                                                 {"attrs", JSONObject{{"checked", true}}},
                                                 {"content", JSONArray{paragraph(random, made)}}}}}});
            ++made;
        } else if (pick == 8) {
            content.append(
                JSONObject{{"type", "blockquote"}, {"content", JSONArray{paragraph(random, made)}}});
            ++made;
        } else if (pick == 9 && made % 200 == 9) {
            content.append(JSONObject{{"type", "table"}, {"content", JSONArray{}}});
            content.append(JSONObject{{"type", "divider"}});
            made += 2;
        } else {
            content.append(paragraph(random, made));
            ++made;
        }
    }
    return JSON(JSONObject{{"type", "doc"}, {"content", content}}).text();
}

struct Figures {
    double median = 0;
    double p95 = 0;
    double cpuMedian = 0;
    double cpuP95 = 0;
};

double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::pair<double, double> medianAndP95(QList<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2],
            times[std::min<qsizetype>(times.size() - 1, qsizetype(times.size() * 0.95))]};
}

Figures measure(int runs, const std::function<void()>& before, const std::function<void()>& work) {
    QList<double> wall, cpu;
    QElapsedTimer timer;
    for (int r = 0; r < runs; ++r) {
        if (before) before();
        timer.start();
        const double cpuStart = threadMs();
        work();
        cpu.append(threadMs() - cpuStart);
        wall.append(timer.nsecsElapsed() / 1e6);
    }
    const auto [median, p95] = medianAndP95(wall);
    const auto [cpuMedian, cpuP95] = medianAndP95(cpu);
    return {median, p95, cpuMedian, cpuP95};
}

void report(const char* name, const Figures& f, double target) {
    std::printf("%-36s clock median %7.2f p95 %7.2f | cpu median %7.2f p95 %7.2f | target %4.0f ms\n", name,
                f.median, f.p95, f.cpuMedian, f.cpuP95, target);
}

void press(NoteTextView& view, Qt::Key key, const QString& chars = {}, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, chars);
    QApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, chars);
    QApplication::sendEvent(&view, &up);
}

// The queued edit report, the settling and the repaint of the whole viewport.
void settleAndPaint(NoteTextView& view) {
    QApplication::processEvents();
    view.viewport()->repaint();
}

void placeIn(NoteTextView& view, int blockNumber, bool atEnd) {
    const QTextBlock block = view.document()->findBlockByNumber(blockNumber);
    QTextCursor cursor(block);
    if (atEnd) cursor.movePosition(QTextCursor::EndOfBlock);
    view.setTextCursor(cursor);
}

int findKind(NoteTextView& view, int from, Kind kind) {
    for (QTextBlock block = view.document()->findBlockByNumber(from); block.isValid(); block = block.next())
        if (EditorText::kind(block.blockFormat()) == kind) return block.blockNumber();
    return from;
}

void run(int blocks, bool full) {
    const QString body = noteBody(blocks);
    std::printf("\n%d paragraphs requested, body %lld characters of JSON\n", blocks, qlonglong(body.size()));
    NoteTextView view;
    view.resize(1100, 800);
    view.show();
    QApplication::processEvents();

    const Figures open = measure(full ? 15 : 40, nullptr, [&] {
        const NativeDoc native = Codec::noteToNative(QStringLiteral("A long note"), JSON::parse(body));
        view.load(native);
        view.viewport()->repaint();
    });
    std::printf("text: %d blocks, %d characters\n", view.document()->blockCount(),
                view.document()->characterCount());
    report("open (parse, load, first paint)", open, full ? 300 : 50);

    const int middle = view.document()->blockCount() / 2;
    placeIn(view, middle, true);
    settleAndPaint(view);
    const Figures key = measure(300, nullptr, [&] {
        press(view, Qt::Key_A, QStringLiteral("a"));
        settleAndPaint(view);
    });
    report("keystroke with restyle and repaint", key, full ? 16 : 4);
    if (!full) return;

    // Spell checking, with the installed dictionaries: the note checked whole (in use, in the background),
    // then words typed, one of them misspelled, without it and with it. With it each keystroke includes the
    // check of the paragraph typed in, which in use waits for a pause in typing.
    auto dictionary = std::make_shared<EnchantDictionary>();
    dictionary->waitLoaded();
    if (dictionary->state(Lang::en) == SpellDictionary::State::ready) {
        const Figures whole = measure(
            5, [&] { view.spelling().setDictionary(dictionary); }, [&] { view.spelling().finish(); });
        std::printf("%-36s clock median %7.2f p95 %7.2f | in the background, in slices of %d ms\n",
                    "spell check of the whole note", whole.median, whole.p95, SpellChecker::sliceMs);
        const QString typed = QStringLiteral(" spaced review of notes helps memroy");
        int next = 0;
        const auto type = [&] {
            const QChar c = typed[next++ % typed.size()];
            press(view, c == u' ' ? Qt::Key_Space : Qt::Key_A, QString(c));
            QApplication::processEvents();
            view.spelling().finish();
            view.viewport()->repaint();
        };
        for (const bool on : {false, true}) {
            view.spelling().setDictionary(on ? dictionary : nullptr);
            view.spelling().finish();
            report(on ? "typing words, spell checking on" : "typing words, spell checking off",
                   measure(300, nullptr, type), 16);
        }
        view.spelling().setDictionary(nullptr);
    } else {
        std::printf("no en_US dictionary: spell checking not measured\n");
    }

    const Figures enter = measure(
        60, [&] { placeIn(view, middle, true); },
        [&] {
            press(view, Qt::Key_Return);
            settleAndPaint(view);
        });
    report("Return", enter, 25);

    const int item = findKind(view, middle, Kind::bullet);
    int depth = 0;
    const Figures tab = measure(60, nullptr, [&] {
        const QTextBlock block = view.document()->findBlockByNumber(item);
        depth = (depth + 1) % 4;
        view.setBlock(block.position(), block.length(),
                      {{"n", depth ? std::optional(AttrValue(double(depth))) : std::nullopt}});
        settleAndPaint(view);
    });
    report("list depth change (Tab)", tab, 25);

    const int check = findKind(view, middle, Kind::check);
    bool ticked = true;
    const Figures box = measure(60, nullptr, [&] {
        const QTextBlock block = view.document()->findBlockByNumber(check);
        ticked = !ticked;
        view.setBlock(block.position(), block.length(),
                      {{"c", ticked ? std::optional(AttrValue(true)) : std::nullopt}});
        settleAndPaint(view);
    });
    report("check box toggle", box, 25);

    bool bold = false;
    const Figures toggle = measure(60, nullptr, [&] {
        const QTextBlock block = view.document()->findBlockByNumber(middle + 2);
        bold = !bold;
        view.edit(block.position(), block.position() + 10, [&](QTextCursor& cursor) {
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + 10, QTextCursor::KeepAnchor);
            QTextCharFormat mark;
            mark.setProperty(Prop::bold, bold);
            cursor.mergeCharFormat(mark);
        });
        settleAndPaint(view);
    });
    report("bold toggle on a selection", toggle, 25);

    int flip = 0;
    const Figures theme = measure(20, nullptr, [&] {
        view.setTheme(flip++ % 2 ? ThemeID::paper : ThemeID::ink);
        view.viewport()->repaint();
    });
    report("theme change", theme, 300);

    const Figures ops = measure(30, nullptr, [&] {
        volatile qsizetype n = view.ops().size();
        (void)n;
    });
    report("ops()", ops, 20);
}

// Until the link says saved; the save's conversion runs on the pool meanwhile.
void waitSaved(EditorLink& link) {
    while (link.status() != EditorLink::Status::saved)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void runPage(bool savesOnly) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    auto store = std::make_shared<Store>(dir.filePath("library.sqlite"));
    Library library(store);
    AppState app(library);
    const QString long_ = library.newNote(std::nullopt, QStringLiteral("A long note"))->id;
    library.save(long_, QStringLiteral("A long note"), *JSON::parse(noteBody(5'000)));
    std::printf("\nthe note page, a note of 5000 paragraphs\n");

    EditorHost host(app.library(), app.editor(), long_, false);
    host.resize(1100, 800);
    host.show();
    QApplication::processEvents();
    EditorLink& link = app.editor();
    NoteTextView& view = *host.text();
    placeIn(view, view.document()->blockCount() / 2, true);
    const auto edit = [&] {
        press(view, Qt::Key_A, QStringLiteral("a"));
        QApplication::processEvents(); // the edit's report
    };
    const Figures saved = measure(30, edit, [&] {
        host.save();
        waitSaved(link);
    });
    report("save after a pause (main thread: cpu)", saved, 50);
    const Figures left = measure(30, edit, [&] { host.flush(); });
    report("save at once, leaving the note", left, 50);
    Rows::print("saveAfterPauseCpu", saved.cpuMedian);
    Rows::print("saveAtOnceCpu", left.cpuMedian);
    if (savesOnly) return;
    const Figures read = measure(60, nullptr, [&] { link.read(); });
    report("outline and words of the text", read, 16);

    // Opening a 200-paragraph note from the palette: the route changes, the page and its editor are built,
    // the note loaded and painted.
    const QString a = library.newNote(std::nullopt, QStringLiteral("Short A"))->id;
    const QString b = library.newNote(std::nullopt, QStringLiteral("Short B"))->id;
    for (const QString& id : {a, b})
        library.save(id, QStringLiteral("Short"), *JSON::parse(noteBody(200)));
    app.router().go(Route::note(a));
    Themed window(app, new RootView(app));
    window.resize(1280, 820);
    window.show();
    QApplication::processEvents();
    // Each opening starts from a settled window, as a user's does: the last page's fade has ended. The new
    // page fades in from nothing, so its first paint is taken whole, as it shows once the fade is done.
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    const auto settle = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 250)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    int flip = 0;
    const Figures open = measure(40, settle, [&] {
        app.router().go(Route::note(flip++ % 2 ? a : b));
        QApplication::processEvents(); // the editor's first display
        // The page's own parts, as they show once the page change is over.
        Sheet* sheet = window.findChild<Sheet*>();
        sheet->bar()->render(&frame);
        for (QWidget* part : sheet->page()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisible()) part->render(&frame, part->mapTo(sheet, QPoint()));
    });
    report("open a 200-paragraph note, first paint", open, 100);

    // Notes opened back to back, as a user going through them does: each open with every frame of its
    // page change drawn, until the change is over. The main thread's time is the figure.
    const Figures backToBack = measure(30, nullptr, [&] {
        app.router().go(Route::note(flip++ % 2 ? a : b));
        // The loop sleeps between frames, so the main thread's time is the work of the frames alone.
        QEventLoop frames;
        QTimer::singleShot(200, &frames, &QEventLoop::quit);
        frames.exec();
    });
    report("open a note and draw its page change", backToBack, 100);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (!args.contains(QLatin1String("--page")) && !args.contains(QLatin1String("--saves"))) {
        run(5'000, true);
        run(200, false);
    }
    runPage(args.contains(QLatin1String("--saves")));
    return 0;
}
