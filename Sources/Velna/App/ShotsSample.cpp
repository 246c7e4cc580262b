// The sample library of the screenshot mode: folders, notes in English and Arabic, cards, a note in the
// trash and a handwriting notebook with its ink.
#include "Shots.h"

#include "BuildSettings.h"
#include "Ids.h"
#include "JSON.h"
#include "Library.h"
#include "NotebookModel.h"

#include <cmath>
#include <numbers>

namespace {

// Both titles also serve as keys: seed() finds an earlier sample by them, so changing one makes it
// write the sample again into a library that holds the old title.
const QString englishTitle = QStringLiteral("Cell biology, chapter four");
const QString arabicTitle = QStringLiteral("علم الخلية");

// Text that does not parse becomes a default JSON value without any message, so a slip in one of
// the literals below shows only as a missing document.
JSON parsed(const QString& text) {
    return JSON::parse(text).value_or(JSON());
}

// The result carries its own quotation marks, which is why the templates put %1 where a value
// goes, without quotes around it.
QString quoted(const QString& text) {
    QString out;
    JSON::quote(text, out);
    return out;
}

// The link mark is built first, with the address quoted into it, and then goes whole into the
// marks array of "Read more". The body's only placeholder is that %1; another percent sign
// followed by a digit in this text would be taken as a placeholder too.
JSON englishDocument() {
    const QString link = QStringLiteral(R"({"type":"link","attrs":{"href":%1,"title":null}})")
                             .arg(quoted(QStringLiteral("https://" VELNA_WEB_HOST)));
    return parsed(QStringLiteral(R"({"type":"doc","content":[
{"type":"heading","attrs":{"level":1,"id":"h1"},"content":[{"type":"text","text":"The cell"}]},
{"type":"paragraph","attrs":{"id":"p1"},"content":[
 {"type":"text","text":"Mitochondria turn glucose into "},
 {"type":"text","marks":[{"type":"bold"}],"text":"energy"},
 {"type":"text","text":", and the nucleus holds the "},
 {"type":"text","marks":[{"type":"italic"}],"text":"DNA"},
 {"type":"text","text":" that every protein is read from. "},
 {"type":"text","marks":[%1],"text":"Read more"}]},
{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Organelles"}]},
{"type":"paragraph","content":[{"type":"text","text":"What is the powerhouse of the cell? :: The mitochondria"}]},
{"type":"paragraph","content":[{"type":"text","text":"Where is the DNA kept? :: In the nucleus"}]},
{"type":"paragraph","content":[{"type":"text","text":"Ribosomes build {{c1::proteins}}."}]},
{"type":"bulletList","content":[
 {"type":"listItem","content":[
  {"type":"paragraph","content":[{"type":"text","text":"Nucleus"}]},
  {"type":"bulletList","content":[
   {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Nucleolus"}]}]}]}]},
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Ribosomes"}]}]}]},
{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"This week"}]},
{"type":"orderedList","content":[
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Read chapter four"}]}]},
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"Make cards"}]}]}]},
{"type":"taskList","content":[
 {"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph","content":[{"type":"text","text":"Past papers"}]}]},
 {"type":"taskItem","attrs":{"checked":false},"content":[{"type":"paragraph","content":[{"type":"text","text":"Formula sheet"}]}]}]},
{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"Every cell comes from a cell."}]}]},
{"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"const atp = glucose * 36;"}]},
{"type":"divider"},
{"type":"table","content":[{"type":"tableRow","content":[
 {"type":"tableCell","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]}]}]},
{"type":"paragraph","content":[{"type":"text","text":"Read the summary again on Sunday."}]}]})")
                      .arg(link));
}

// A smaller set of blocks than the English note: no link, nested list, code, divider or table.
// With no placeholder in it, the text is parsed as it stands.
JSON arabicDocument() {
    return parsed(QStringLiteral(R"({"type":"doc","content":[
{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"الخلية"}]},
{"type":"paragraph","content":[
 {"type":"text","text":"الميتوكوندريا تحول الجلوكوز إلى "},
 {"type":"text","marks":[{"type":"bold"}],"text":"طاقة"},
 {"type":"text","text":"، والنواة تحفظ المادة الوراثية."}]},
{"type":"bulletList","content":[
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"النواة"}]}]},
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"الريبوسومات"}]}]}]},
{"type":"orderedList","content":[
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"اقرأ الفصل الرابع"}]}]},
 {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"اصنع البطاقات"}]}]}]},
{"type":"taskList","content":[
 {"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph","content":[{"type":"text","text":"أوراق سابقة"}]}]}]},
{"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"كل خلية تأتي من خلية."}]}]}]})"));
}

// A document of one paragraph holding one text run.
JSON oneParagraph(const QString& text) {
    // Quoting escapes quotation marks and backslashes in the text, so they cannot end the JSON
    // string early.
    return parsed(
        QStringLiteral(
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":%1}]}]})")
            .arg(quoted(text)));
}

// The two A4 pages of the notebook, the first ruled, the second dotted on a dark tone.
const QString notebookManifest = QStringLiteral(
    R"({"v":1,"pages":[{"id":"pg1","w":595,"h":842,"bg":"ruled","chunk":{"rev":1,"items":3,"bytes":1}},)"
    R"({"id":"pg2","w":595,"h":842,"bg":"dot","tone":"dark","chunk":{"rev":1,"items":1,"bytes":1}}]})");

// Makes the note first, because save() needs its id, then writes title and body under that id.
// Without a folder in `in`, the note lands at the top level.
QString newNoteSaved(Library& library, const std::optional<QString>& in, const QString& title,
                     const JSON& body) {
    const QString id = library.newNote(in, QString()).value().id;
    library.save(id, title, body);
    return id;
}

// One point of a stroke: x, y, pressure, two unused numbers and the point's time.
void addPoint(QList<float>& pts, double x, double y, double pressure, int index) {
    // Six floats make one point, so this order must stay as it is. Points are 8 time units apart:
    // index 3 gets 24.
    pts << float(x) << float(y) << float(pressure) << 0.0f << 0.0f << float(8 * index);
}

// Sets what the sample's strokes share and leaves the points to the caller. `order` goes into both
// c and l, so callers give each item on a page its own number. Full opacity is only the starting
// value; the highlighter lowers it.
InkStroke stroke(const QString& id, qint64 order, InkStroke::Tool tool, const QString& color, double width) {
    InkStroke s;
    s.id = id;
    s.c = order;
    s.l = order;
    s.tool = tool;
    s.color = color;
    s.width = width;
    s.opacity = 1.0;
    s.t0 = 0;
    return s;
}

// Lays the items out from top to bottom on a page 595 wide and 842 high, with order numbers 0 to 4
// for the lines, then 10, 11 and 12.
QList<InkItem> firstPage() {
    QList<InkItem> items;
    // Five lines of handwriting-like waves, the middle one in blue.
    for (int i = 0; i < 5; ++i) {
        InkStroke line = stroke(QStringLiteral("w%1").arg(i), i, InkStroke::Tool::pen,
                                i == 2 ? QStringLiteral("@blue") : QStringLiteral("@ink"), 1.6);
        // x runs from 60 to 519.9, inside the page width of 595. The lines sit at y 112, 168, 224,
        // 280 and 336; the two waves add at most 13 either way, so neighbours 56 apart never
        // touch. Pressure swings between 0.35 and 0.7.
        for (int k = 0; k < 220; ++k)
            addPoint(line.pts, 60 + 2.1 * k, 112 + 56 * i + 9 * std::sin(0.55 * k) + 4 * std::sin(0.13 * k),
                     0.35 + 0.35 * std::abs(std::sin(0.3 * k)), k);
        items.append(line);
    }
    InkStroke underline = stroke(QStringLiteral("u"), 10, InkStroke::Tool::pen, QStringLiteral("@red"), 2.2);
    // A nearly straight stroke from x 60 to 296, at most 2 away from y 400, which leaves it clear
    // of the last line, whose lowest point is above 350.
    for (int k = 0; k < 60; ++k)
        addPoint(underline.pts, 60 + 4 * k, 400 + 2 * std::sin(0.2 * k), 0.6, k);
    items.append(underline);

    // Two points are enough for a straight band. It starts at y 168, the middle height of the
    // second line (112 + 56), so the highlighter lies over handwriting rather than on empty paper.
    InkStroke marker =
        stroke(QStringLiteral("hl"), 11, InkStroke::Tool::highlighter, QStringLiteral("@hl-yellow"), 16);
    marker.multiply = true;
    // Replaces the full opacity set by stroke(), so the writing under the band stays visible.
    marker.opacity = 0.38;
    addPoint(marker.pts, 60, 168, 0.5, 0);
    addPoint(marker.pts, 420, 170, 0.5, 1);
    items.append(marker);

    InkText box;
    box.id = QStringLiteral("box");
    box.c = 12;
    box.l = 12;
    box.x = 60;
    box.y = 460;
    box.w = 400;
    box.h = 40;
    box.plain = QStringLiteral("Mitochondria: the cell's power plant");
    items.append(box);
    return items;
}

QList<InkItem> secondPage() {
    // A circle, its last point on its first.
    InkStroke circle = stroke(QStringLiteral("d"), 1, InkStroke::Tool::pen, QStringLiteral("@ink"), 2.4);
    // The bound is inclusive, giving 121 points: k = 0 and k = 120 both land on (417, 300), which
    // closes the circle. A quarter of the way, k = 30 gives (297, 420).
    for (int k = 0; k <= 120; ++k) {
        const double a = 2 * std::numbers::pi * k / 120;
        addPoint(circle.pts, 297 + 120 * std::cos(a), 300 + 120 * std::sin(a), 0.5, k);
    }
    return {circle};
}

} // namespace

// The keys have to match the page ids in notebookManifest, since they are what ties the ink to its
// page.
QHash<QString, QList<InkItem>> Shots::handwriting() {
    return {{QStringLiteral("pg1"), firstPage()}, {QStringLiteral("pg2"), secondPage()}};
}

// Either finds the sample of an earlier run or writes it whole, and returns the ids the shot list
// needs. The search runs before any write, so a second run on the same library adds nothing.
Shots::SampleIds Shots::seed(Library& library) {
    const Note *english = nullptr, *arabic = nullptr, *notebook = nullptr;
    for (const Note& note : library.notes()) {
        // The first match of each is kept, and later notes with the same title are passed over.
        if (!english && note.title == englishTitle) english = &note;
        if (!arabic && note.title == arabicTitle) arabic = &note;
        // A notebook counts whatever its title, unlike the two notes.
        if (!notebook && note.kind == NoteKind::notebook) notebook = &note;
    }
    // All three must be there; with one missing, the whole sample is written, folders included.
    if (english && arabic && notebook) {
        // The ink is handed to NotebookModel rather than written to the library, so it has to be
        // set on this path as well.
        NotebookModel::preview() = handwriting();
        // A note at the top level has no folder, which becomes an empty id here.
        return {english->id, arabic->id, english->folderId.value_or(QString()), notebook->id};
    }

    const QString biology = library.newFolder(QStringLiteral("Biology"), std::nullopt).value().id;
    const QString history = library.newFolder(QStringLiteral("History"), std::nullopt).value().id;
    const QString en = newNoteSaved(library, biology, englishTitle, englishDocument());
    const QString ar = newNoteSaved(library, biology, arabicTitle, arabicDocument());
    const std::pair<QString, QString> shortNotes[] = {
        {QStringLiteral("Exam checklist"), QStringLiteral("Past papers")},
        {QStringLiteral("The causes of the First World War"),
         QStringLiteral("Alliances pulled every power in.")},
        {QStringLiteral("Reading list"), QStringLiteral("Chapter four by Sunday")},
    };
    for (const auto& [title, text] : shortNotes) {
        // Only "The causes of the First World War" begins with "The", so it alone goes into
        // History; the other two stay at the top level.
        const std::optional<QString> in =
            title.startsWith(QLatin1String("The")) ? std::optional(history) : std::nullopt;
        newNoteSaved(library, in, title, oneParagraph(text));
    }
    library.makeCards(en);
    library.togglePin(ar);
    // Written like any other note and then marked as deleted at the current time, so the trash
    // shot has something to show.
    const QString draft = newNoteSaved(library, std::nullopt, QStringLiteral("Old draft"),
                                       oneParagraph(QStringLiteral("Scratch")));
    library.setDeleted(draft, nowMs());

    // The notebook arrives as if written on another device: no outbox entry, its body at a server version.
    const double now = nowMs();
    Note book;
    book.id = newId();
    book.folderId = biology;
    book.kind = NoteKind::notebook;
    book.title = QStringLiteral("Lecture notes, week 3");
    book.rank = QStringLiteral("0");
    book.createdAt = now;
    book.updatedAt = now;
    // The note record goes in before its body, which adopt() files under the same id at version 1.
    // Both calls go to the store directly, so the library is reloaded after them to take the
    // notebook in.
    library.store().put(book, std::nullopt, std::nullopt, false);
    library.store().adopt(book.id, notebookManifest, 1);
    library.reload(false);

    NotebookModel::preview() = handwriting();
    // The order follows the fields of SampleIds: English note, Arabic note, folder, notebook. All
    // are strings, so a swap would still compile.
    return {en, ar, biology, book.id};
}
