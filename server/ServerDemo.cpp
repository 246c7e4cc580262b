/*
 * Makes a demo notebook of three pages and stores it for a user. Pen turns positions in points
 * into encoded strokes, and each page function gathers its strokes and text boxes into one chunk.
 * handout paints the PDF that belongs to the third page. seed stores the chunks and the PDF, names
 * them in a manifest, and saves that manifest before the note's row. Strokes, boxes and PDF share
 * one coordinate system: points on a 595 by 842 page, with y growing downwards.
 */
#include "ServerDemo.h"

#include "InkChunkWriter.h"
#include "ServerInk.h"
#include "ServerSync.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <QPointF>

#include <cmath>

namespace LocalServer::Demo {

namespace {

constexpr double scale = 32; // chunk units per point

// Builds strokes point by point, turning absolute positions into the chunk's deltas.
class Pen {
public:
    explicit Pen(quint64 order) { stroke.c = order; }
    Pen& tool(quint8 tool) {
        stroke.tool = tool;
        return *this;
    }
    Pen& color(quint32 color) {
        stroke.color = color;
        return *this;
    }
    Pen& width(double points) {
        // 1.4 points become 44.8 and so 45 units. The 16 bits hold widths up to just under 2048
        // points.
        stroke.width = quint16(std::lround(points * scale));
        return *this;
    }
    Pen& opacity(double opacity) {
        // Expects 0 to 1: 0.4 becomes 102. Unlike the pressure in to(), the value is not clamped,
        // and more than 1 would not fit the byte.
        stroke.opacity = quint8(std::lround(opacity * 255));
        return *this;
    }
    Pen& multiply() {
        stroke.multiply = 1;
        return *this;
    }
    Pen& to(double x, double y, double pressure) {
        // The absolute position is rounded first and the delta taken between rounded positions, so
        // that rounding errors do not add up. Steps of 0.1 point, 3.2 units each, land on 3, 6 and
        // 10, giving deltas of 3, 3 and 4; rounding each step by itself would give 3 every time
        // and drift behind. The first delta is measured from 0, 0, so it is the starting position
        // itself.
        const qint64 ix = std::llround(x * scale), iy = std::llround(y * scale);
        stroke.points.append(
            {ix - lastX, iy - lastY, quint8(std::lround(std::clamp(pressure, 0.0, 1.0) * 255)), 0, 0, 8});
        lastX = ix;
        lastY = iy;
        return *this;
    }
    QByteArray done() {
        // The id is the UUID's 16 raw bytes, with uuid set to match. textBox passes its ids as
        // text instead.
        stroke.id = QUuid::createUuid().toRfc4122();
        stroke.uuid = true;
        return InkChunk::stroke(stroke);
    }

private:
    InkChunk::Stroke stroke;
    qint64 lastX = 0, lastY = 0;
};

constexpr quint32 ink = 0x01000000, blue = 0x01000001, red = 0x01000002, yellow = 0x01000006;

// A word of joined-up writing: loops along the baseline, taller now and then like ascenders.
QByteArray word(quint64 order, double x, double baseline, int letters, quint32 color, int seed) {
    Pen pen(order);
    pen.color(color).width(1.4);
    // Fourteen steps make one letter: five letters take 70 steps and, with the starting point, 71
    // points.
    const int steps = letters * 14;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / 14 * 2 * M_PI;
        // i / 14 is a whole-number division and gives the letter's index. With a seed of 1 the
        // letter at index 3 is tall, 1.8 * 7.5 = 13.5 points instead of 7.5. The index changes
        // where the cosine term below is zero, so the switch makes no jump in the line.
        const double tall = (seed + i / 14) % 4 == 0 ? 1.8 : 1.0;
        // A letter moves on by 14 * 0.75 = 10.5 points, the width writingPage reckons with. The
        // sine swings faster than that advance, so the pen runs backwards for part of each turn
        // and closes a loop.
        const double px = x + i * 0.75 + 3.2 * std::sin(t);
        const double py = baseline - 7.5 * tall * (1 - std::cos(t)) / 2 - 0.8 * std::sin(t * 0.5 + seed);
        // The squared sine keeps the pressure between 0.45 and 0.75.
        pen.to(px, py, 0.45 + 0.3 * std::sin(t * 0.5 + seed) * std::sin(t * 0.5 + seed));
    }
    return pen.done();
}

QByteArray chunk(const QList<QByteArray>& items) {
    return InkChunk::chunk(items);
}

// Page one: eight lines of writing on ruled paper, a highlighted line, an underline and a circled word.
QByteArray writingPage() {
    QList<QByteArray> items;
    quint64 order = 1;
    for (int line = 0; line < 8; ++line) {
        const double baseline = 111 + 28 * line;
        double x = 44;
        for (int w = 0; x < 520; ++w) {
            // Between 2 and 7 letters, fixed by line and word number, so the page looks the same
            // each time. The first word has 2 letters and is 21 points wide; with the gap of 12
            // the next starts at 44 + 21 + 12 = 77.
            const int letters = 2 + (line * 7 + w * 3) % 6;
            // A word that would pass 545 ends the line and is not shortened; order has not been
            // raised for it yet.
            if (x + letters * 10.5 > 545) break;
            items << word(order++, x, baseline, letters, line == 3 ? blue : ink, line * 5 + w);
            x += letters * 10.5 + 12;
        }
    }
    Pen highlight(order++);
    highlight.tool(1).color(yellow).width(14).opacity(0.4).multiply();
    // This mark and the two below are placed by hand against the lines above. The third line
    // stands on 111 + 2 * 28 = 167, and a 14 point stroke around 163 covers its letters. The
    // underline runs 9 points below the last baseline, 307, and the circle lies around the
    // seventh, 279. Change the line spacing and these have to move too.
    highlight.to(42, 163, 0.5).to(360, 164, 0.5);
    items << highlight.done();
    Pen underline(order++);
    underline.color(red).width(1.8);
    for (int i = 0; i <= 40; ++i)
        underline.to(44 + i * 6, 316 + std::sin(i * 0.4), 0.6);
    items << underline.done();
    Pen circle(order++);
    circle.color(red).width(1.6);
    // Sixty steps make a full turn; the four more carry the pen 24 degrees past its start, so the
    // ends overlap as in a circle drawn by hand.
    for (int i = 0; i <= 64; ++i) {
        const double a = i / 60.0 * 2 * M_PI;
        circle.to(430 + 52 * std::cos(a), 273 + 15 * std::sin(a), 0.5);
    }
    items << circle.done();
    return chunk(items);
}

QByteArray textBox(quint64 order, double x, double y, double w, double h, const QString& text) {
    return InkChunk::text(QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8(), order,
                          std::llround(x * scale), std::llround(y * scale), std::llround(w * scale),
                          std::llround(h * scale), text.toUtf8());
}

// Page two: text boxes on grid paper, joined by arrows drawn in ink.
QByteArray textPage() {
    QList<QByteArray> items;
    items << textBox(1, 56, 60, 480, 30, QStringLiteral("Photosynthesis, in three steps"));
    items << textBox(2, 56, 140, 200, 60, QStringLiteral("1. Light is caught by chlorophyll"));
    items << textBox(3, 330, 140, 210, 60, QStringLiteral("2. Water is split; oxygen leaves"));
    items << textBox(4, 56, 300, 480, 60,
                     QStringLiteral("3. The Calvin cycle turns carbon dioxide into sugar, using the energy "
                                    "of the first two steps."));
    // Two arrows, each a shaft and the two strokes of its head.
    quint64 order = 5;
    // Each call adds three items and raises order by three. The text boxes hold 1 to 4, so the
    // first arrow takes 5 to 7 and the second 8 to 10.
    const auto arrow = [&](QPointF from, QPointF to) {
        Pen shaft(order++);
        shaft.color(blue).width(1.6);
        for (int i = 0; i <= 12; ++i) {
            const QPointF at = from + (to - from) * (i / 12.0);
            // The sine bends the shaft by up to 3 points in the middle and is zero at both ends,
            // so it still starts and stops where it should. The pressure grows from 0.4 to 0.8.
            shaft.to(at.x(), at.y() + std::sin(i / 12.0 * M_PI) * 3, 0.4 + i / 30.0);
        }
        items << shaft.done();
        // A vector 11 points long from the tip back along the shaft; for the first arrow it is
        // (-11, 0). The two ends must differ, or the length divided by is zero.
        const QPointF back = (from - to) / std::hypot(from.x() - to.x(), from.y() - to.y()) * 11;
        for (double turn : {0.5, -0.5}) {
            // Turns that vector by half a radian to either side. For the first arrow and +0.5 this
            // gives about (-9.7, -5.3), so that stroke of the head runs from (308.3, 162.7) to the
            // tip at (318, 168).
            const QPointF side(back.x() * std::cos(turn) - back.y() * std::sin(turn),
                               back.x() * std::sin(turn) + back.y() * std::cos(turn));
            Pen head(order++);
            head.color(blue).width(1.6);
            head.to(to.x() + side.x(), to.y() + side.y(), 0.5).to(to.x(), to.y(), 0.7);
            items << head.done();
        }
    };
    arrow({262, 168}, {318, 168});
    arrow({430, 215}, {300, 290});
    return chunk(items);
}

// Page three: notes over the handout, a circled term and a margin note.
QByteArray handoutNotes() {
    QList<QByteArray> items;
    Pen ring(1);
    ring.color(red).width(2);
    for (int i = 0; i <= 64; ++i) {
        const double a = i / 60.0 * 2 * M_PI;
        // Centred on the nucleus that handout draws at (410, 420) with a radius of 44; the two
        // places have to change together.
        ring.to(410 + 70 * std::cos(a), 420 + 70 * std::sin(a), 0.55);
    }
    items << ring.done();
    items << word(2, 60, 780, 5, blue, 1) << word(3, 112, 780, 3, blue, 2) << word(4, 150, 780, 6, blue, 3);
    Pen mark(5);
    mark.tool(1).color(yellow).width(12).opacity(0.45).multiply();
    mark.to(58, 151, 0.5).to(318, 151, 0.5);
    items << mark.done();
    return chunk(items);
}

} // namespace

QByteArray handout() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Set before the painter starts, so that they hold for the first page. At 72 dots per inch a
    // painter unit is one point, and without margins the origin is the corner of the paper. A4
    // then measures about 595 by 842, the size given in the manifest, and the notes fall where
    // they should.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF());
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Cell structure"));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont heading;
    heading.setPixelSize(26);
    heading.setBold(true);
    painter.setFont(heading);
    painter.setPen(QColor(0x22, 0x2a, 0x3a));
    painter.drawText(QRectF(56, 60, 480, 40), Qt::AlignLeft, QStringLiteral("Cell structure"));
    QFont body;
    body.setPixelSize(13);
    painter.setFont(body);
    painter.drawText(
        QRectF(56, 110, 480, 160), Qt::TextWordWrap,
        QStringLiteral("Every living thing is made of cells. A plant cell has a wall, a membrane, "
                       "a nucleus that holds its DNA, chloroplasts where light becomes sugar, "
                       "and mitochondria that turn sugar into energy the cell can use."));
    // A plant cell: the wall, the nucleus and three chloroplasts.
    painter.setPen(QPen(QColor(0x2f, 0x6b, 0x3a), 3));
    painter.setBrush(QColor(0xe6, 0xf2, 0xe1));
    painter.drawRoundedRect(QRectF(140, 300, 320, 240), 30, 30);
    painter.setPen(QPen(QColor(0x5a, 0x3d, 0x8a), 2));
    painter.setBrush(QColor(0xe9, 0xe0, 0xf5));
    painter.drawEllipse(QPointF(410, 420), 44, 44);
    painter.setPen(QPen(QColor(0x2f, 0x6b, 0x3a), 1.5));
    painter.setBrush(QColor(0x8c, 0xc8, 0x7a));
    for (const QPointF& at : {QPointF(210, 360), QPointF(250, 480), QPointF(320, 380)})
        painter.drawEllipse(at, 26, 13);
    painter.setPen(QColor(0x22, 0x2a, 0x3a));
    painter.drawText(QRectF(56, 570, 480, 20), Qt::AlignLeft, QStringLiteral("Figure 1. A plant cell."));
    // Ending the painter completes the PDF; read earlier, the buffer would lack the end of the
    // document.
    painter.end();
    return buffer.data();
}

Notebook seed(State& state, const QString& user, double nowMs) {
    // Used unchecked, like the sync module below, so the modules must be installed before seeding.
    InkModule& files = *state.module<InkModule>();
    const QString noteId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The chunks in small parts and the PDF in the object store, so both address styles serve the demo.
    files.putInk(user, noteId, QStringLiteral("demo-writing"), writingPage(), 16 * 1024);
    files.putInk(user, noteId, QStringLiteral("demo-text"), textPage(), 1024);
    files.putInk(user, noteId, QStringLiteral("demo-handout"), handoutNotes(), 2048, true);
    const QString pdf = files.putFile(user, noteId, handout(), 8 * 1024, true);

    // The ids repeat those given to putInk above, and "fileId" is what putFile returned; a page
    // whose id differs from its chunk's would not match its ink. Index 0 is the handout's only
    // page.
    const QJsonArray pages{
        QJsonObject{
            {"id", "demo-writing"}, {"w", 595}, {"h", 842}, {"bg", "ruled"}, {"chunk", QJsonObject{}}},
        QJsonObject{{"id", "demo-text"},
                    {"w", 595},
                    {"h", 842},
                    {"bg", "grid"},
                    {"tone", "cream"},
                    {"chunk", QJsonObject{}}},
        QJsonObject{{"id", "demo-handout"},
                    {"w", 595},
                    {"h", 842},
                    {"bg", "plain"},
                    {"pdf", QJsonObject{{"fileId", pdf}, {"index", 0}}},
                    {"chunk", QJsonObject{}}},
    };
    Notebook notebook;
    notebook.manifest = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"v", 1}, {"pages", pages}}).toJson(QJsonDocument::Compact));
    // The row has the same id the body and files were stored under, and both times are the
    // caller's nowMs.
    notebook.row = QJsonObject{
        {"id", noteId},   {"folderId", QJsonValue()}, {"kind", "notebook"}, {"title", "Demo notebook"},
        {"rank", "0"},    {"pinned", false},          {"preview", ""},      {"searchText", ""},
        {"wordCount", 0}, {"createdAt", nowMs},       {"updatedAt", nowMs}, {"deletedAt", QJsonValue()}};
    // The page list first, so that the note's one entry in the change log already carries its version.
    SyncModule& sync = *state.module<SyncModule>();
    sync.putBody(user, noteId, notebook.manifest);
    sync.put(user, QStringLiteral("note"), notebook.row);
    return notebook;
}

} // namespace LocalServer::Demo
