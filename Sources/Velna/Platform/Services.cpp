/*
 * Turns text received over the session bus into a note. The text is trimmed, read as Markdown into
 * a title and body, and saved into a newly created note; then the window comes forward and the
 * note is shown. A failure comes back as text, and success as an empty string.
 */
#include "Services.h"

#include "Excerpt.h"
#include "Library.h"
#include "Markdown.h"
#include "WriteFailure.h"

#include <QDBusConnection>

using namespace Qt::StringLiterals;

namespace {

constexpr int titleCharacters = 80;

// The first line of the text, up to the first line break.
QString firstLine(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Stopping at the carriage return as well keeps it out of the result: "Plan\r\nBuy milk"
        // gives "Plan".
        if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029') return text.left(i);
    }
    return text;
}

} // namespace

Services::Services(Library& library, std::function<void(const QString& noteId)> showNote, QObject* parent)
    : QObject(parent), library(library), showNote(std::move(showNote)) {}

bool Services::registerOnBus(const QString& service) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString path = QString::fromLatin1(objectPath);
    if (!bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots)) return false;
    if (bus.registerService(service)) return true;
    // Takes the object back, so that a failed registration leaves nothing offered on the
    // connection.
    bus.unregisterObject(path);
    return false;
}

QString Services::newNote(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return nothingToNote;
    const Codec::NoteParts parts = Markdown::toDoc(trimmed);
    // Text that yields no title of its own is named after its first line, cut to titleCharacters.
    const QString title =
        parts.title.isEmpty() ? Excerpt::firstCharacters(firstLine(trimmed), titleCharacters) : parts.title;
    const std::optional<Note> note = library.newNote(std::nullopt, QString());
    if (!note || library.save(note->id, title, parts.body) == SaveOutcome::failed)
        return writeFailureText(library.store().lastFailure(), Lang::en);
    if (bringToFront) bringToFront();
    if (showNote) showNote(note->id);
    return {};
}
