#include "PaletteResults.h"

#include "AppState.h"
#include "Library.h"
#include "Shortcuts.h"
#include "Strings.h"
#include "Theme.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <tuple>

namespace PaletteResults {

namespace {

constexpr qsizetype before = 32; // characters of context kept before a match
constexpr qsizetype after = 60;  // and after it
const QChar ellipsis(0x2026);

// User-perceived characters (grapheme clusters) of a UTF-16 text, walked from the start only as far as asked,
// so a match near the start of a long text costs little. The text must outlive the walk.
class Characters {
public:
    explicit Characters(QStringView text) : length(int32_t(text.size())) {
        if (const icu::BreakIterator* rules = characterRules()) iterator.reset(rules->clone());
        if (!iterator) return;
        UErrorCode error = U_ZERO_ERROR;
        utext_openUChars(&utext, reinterpret_cast<const UChar*>(text.constData()), int64_t(text.size()), &error);
        iterator->setText(&utext, error);
        if (U_FAILURE(error)) iterator.reset();
    }
    ~Characters() { utext_close(&utext); }
    Characters(const Characters&) = delete;
    Characters& operator=(const Characters&) = delete;

    // The UTF-16 offset where character `n` starts (the text's length past its last character), and how many
    // characters were passed on the way: fewer than `n` when the text ends first.
    std::pair<int32_t, qsizetype> seek(qsizetype n) {
        while (passed < n && step()) {
        }
        return {at, passed};
    }

    // The number of characters that start before a UTF-16 offset.
    qsizetype countBefore(int32_t offset) {
        while (at < offset && step()) {
        }
        return passed;
    }

private:
    // Making break rules loads them; each walk takes a copy.
    static const icu::BreakIterator* characterRules() {
        static const std::unique_ptr<icu::BreakIterator> rules = [] {
            UErrorCode error = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> made(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), error));
            return U_SUCCESS(error) ? std::move(made) : nullptr;
        }();
        return rules.get();
    }

    bool step() {
        // Without break rules, every UTF-16 unit counts as a character.
        const int32_t next = iterator ? iterator->next() : (at < length ? at + 1 : icu::BreakIterator::DONE);
        if (next == icu::BreakIterator::DONE) return false;
        at = next;
        ++passed;
        return true;
    }

    std::unique_ptr<icu::BreakIterator> iterator;
    UText utext = UTEXT_INITIALIZER;
    int32_t length;
    int32_t at = 0;
    qsizetype passed = 0;
};

qsizetype characterCount(QStringView text) {
    Characters walk(text);
    return walk.countBefore(int32_t(text.size()));
}

// Whether every UTF-16 unit of the text up to `end` is a character of its own: no surrogate, no mark or
// joiner that could extend the one before, no carriage return before a line feed. Most note texts are,
// and then counting characters is counting units.
bool unitPerCharacter(QStringView text, qsizetype end) {
    end = std::min(end, text.size());
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x0300 || (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) return false;
    }
    return true;
}

// The first `units` units of a packed text, all of them when there are fewer, made without the rest.
QString firstUnits(const PackedText& text, qsizetype units) {
    const QByteArray& bytes = text.bytes();
    qsizetype at = 0;
    for (qsizetype seen = 0; at < bytes.size(); ++at)
        if ((bytes[at] & 0xC0) != 0x80 && seen++ == units) break;
    return PackedText::unpack(QByteArrayView(bytes).first(at));
}

QString firstLine(const QString& preview) {
    for (QStringView line : QStringView(preview).split(u'\n'))
        if (!line.isEmpty()) return line.toString();
    return {};
}

struct Command {
    QString title;
    QString icon;
    std::optional<QKeySequence> keys;
    std::function<void()> run;
};

// Every command, in the order they are offered; titles in the interface language.
QList<Command> commands(AppState& app) {
    const Lang lang = app.lang();
    const auto text = [lang](const char* key) { return Strings::text(QString::fromUtf8(key), lang); };
    AppState* state = &app;
    Router* router = &app.router();
    const auto go = [router](Route route) { return [router, route] { router->go(route); }; };

    QList<Command> list{
        {text("New note"), "square.and.pencil", Shortcuts::newNote(), [state] { state->newNote({}, {}); }},
        {text("New folder"), "folder.badge.plus", Shortcuts::newFolder(),
         [state] { state->newFolderFromAnywhere(); }},
        {text("Go to Home"), "house", Shortcuts::home(), go(Route::home())},
        {text("Go to Library"), "books.vertical", Shortcuts::library(), go(Route::library())},
        {text("Go to Flashcards"), "rectangle.stack", Shortcuts::flashcards(), go(Route::cards())},
        {text("Study due cards"), "play.fill", std::nullopt, go(Route::review())},
        {text("Recently deleted"), "trash", std::nullopt, go(Route::trash())},
        {text("Settings"), "slider.horizontal.3", Shortcuts::settings(), go(Route::settings())},
        {text("Import notes…"), "square.and.arrow.down", std::nullopt, [state] { state->importFiles(); }},
        {text(app.marginHidden() ? "Show the margin" : "Hide the margin"), "sidebar.leading",
         Shortcuts::toggleMargin(), [state] { state->toggleMargin(); }},
        // Each language names itself, whatever the interface shows.
        {lang == Lang::ar ? QStringLiteral("Switch to English") : QString::fromUtf8("التبديل إلى العربية"),
         "character.bubble", std::nullopt,
         [state, lang] { state->setLang(lang == Lang::ar ? Lang::en : Lang::ar); }},
    };
    const QString themeTitle = text("Theme: %@");
    for (ThemeID theme : ThemeID::allCases())
        list.append({Strings::fill(themeTitle, {Strings::text(theme.englishName(), lang)}), "paintpalette",
                     std::nullopt, [state, theme] { state->setThemeChoice(theme); }});
    return list;
}

} // namespace

Index::Index(const Library& library) : library(library), version_(library.version()) {}

QList<Note> Index::matching(const QString& query, qsizetype limit) const {
    return library.notes(Place::all(), query, NoteSort::edited, limit);
}

const QString& Index::foldedText(const Note& note) const {
    auto found = texts.find(note.id);
    if (found == texts.end()) found = texts.insert(note.id, Library::fold(note.searchText));
    return *found;
}

QString foldedQuery(const QString& query) {
    return Library::fold(query.trimmed());
}

QString snippet(const Note& note, const QString& q) {
    return q.isEmpty() ? firstLine(note.preview) : snippet(note, Library::fold(note.searchText), q);
}

QString snippet(const Note& note, const QString& foldedText, const QString& q) {
    if (q.isEmpty()) return firstLine(note.preview);
    const qsizetype found = foldedText.indexOf(q);
    if (found < 0) return firstLine(note.preview);

    // The match's place in characters of the folded text, applied to the text as written.
    const bool simpleFolded = unitPerCharacter(foldedText, found);
    const qsizetype position = simpleFolded ? found : Characters(foldedText).countBefore(int32_t(found));
    const qsizetype end = position + (unitPerCharacter(q, q.size()) ? q.size() : characterCount(q)) + after;
    // The text as written only as far as the plain case reads (a unit past `end + 1`); a walk by characters
    // may go past that, and takes all of it.
    QString written = firstUnits(note.searchText, end + 2);
    const bool plain = simpleFolded && unitPerCharacter(written, end + 1);
    if (!plain) written = note.searchText;
    int32_t from = 0;
    int32_t to = 0;
    qsizetype reached = 0;
    if (plain) {
        const qsizetype length = written.size();
        from = int32_t(std::min(position > before ? position - before : 0, length));
        reached = std::min(end, length);
        to = int32_t(reached);
    } else {
        Characters characters(written);
        from = characters.seek(position > before ? position - before : 0).first;
        std::tie(to, reached) = characters.seek(end);
    }
    if (reached <= position) return firstLine(note.preview);

    QString window = written.mid(from, to - from);
    window.replace(u'\n', u' ');
    return position > before ? ellipsis + window : window;
}

QList<Item> results(const Index& index, const QString& query, AppState& app) {
    const QString q = foldedQuery(query);
    QList<Item> items;

    const QString untitled = Strings::text(QStringLiteral("Untitled"), app.lang());
    Router* router = &app.router();
    for (const Note& note : index.matching(query, q.isEmpty() ? notesWhenEmpty : notesWhenSearching)) {
        const QString id = note.id;
        items.append(
            {QStringLiteral("n") + id, Item::Kind::note, note, note.title.isEmpty() ? untitled : note.title,
             q.isEmpty() ? snippet(note, q) : snippet(note, index.foldedText(note), q),
             QStringLiteral("doc.text"), std::nullopt, [router, id] { router->go(Route::note(id)); }});
    }

    for (Command& command : commands(app)) {
        const bool passes = q.isEmpty() ? items.size() <= fillUpTo : Library::fold(command.title).contains(q);
        if (!passes) continue;
        items.append({QStringLiteral("c") + command.title,
                      Item::Kind::command,
                      std::nullopt,
                      command.title,
                      {},
                      command.icon,
                      command.keys,
                      std::move(command.run)});
    }
    return items;
}

} // namespace PaletteResults
