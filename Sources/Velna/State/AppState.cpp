#include "AppState.h"

#include "Observable.h"

#include "DesktopScheme.h"
#include "Fonts.h"
#include "Ids.h"
#include "JSON.h"
#include "LibraryLock.h"
#include "Markdown.h"
#include "Spotlight.h"
#include "StandardTexts.h"
#include "WriteFailure.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>

namespace {

const QString themeKey = QStringLiteral("theme");
const QString langKey = QStringLiteral("lang");
const QString sortKey = QStringLiteral("sort");
const QString marginHiddenKey = QStringLiteral("marginHidden");

// The user's preferences, in the settings store the desktop keeps for the application.
void writePreference(const QString& key, const std::optional<QVariant>& value) {
    QSettings settings(QStringLiteral("Velna"), QStringLiteral("Velna"));
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
}

QStringList chooseFilesToImport(const QString& prompt) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setNameFilter(QStringLiteral("*.md *.markdown *.txt *.text"));
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

std::optional<QString> chooseExportFile(const QString& name) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("*.md"));
    dialog.setDefaultSuffix(QStringLiteral("md"));
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The whole file as UTF-8 text; nothing when it cannot be read or is not valid UTF-8.
std::optional<QString> readUTF8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // Stateless: a sequence cut off at the end of the file counts as invalid too.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Ends the process before any window: the library cannot be used.
[[noreturn]] void cannotOpenLibrary(const QString& reason) {
    const QString message = QStringLiteral("Velna could not open its library: ") + reason;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

} // namespace

AppState& AppState::shared() {
    // Made once, whoever asks first, and never released.
    static AppState* const state = [] {
        const QString path = Library::defaultURL().toLocalFile();
        // One process per library, taken before the store opens; released (its file removed) at exit.
        static LibraryLock lock(path);
        if (const auto why = lock.take()) cannotOpenLibrary(*why);
        std::shared_ptr<Store> store;
        try {
            store = std::make_shared<Store>(path);
        } catch (const Store::StoreError& error) {
            cannotOpenLibrary(error.description());
        }
        // The library's tables are read on workers while the fonts are registered here.
        auto reading = Library::beginFirstReading(store);
        Fonts::registerFonts();
        auto* made = new AppState(std::make_unique<Library>(std::move(reading)));
        made->account_.attach(made->library());
        made->library().sweepTrash();
        return made;
    }();
    return *state;
}

AppState::AppState(std::unique_ptr<Library> library) : AppState(*library) {
    ownedLibrary = std::move(library);
}

AppState::AppState(Library& library, QObject* parent) : QObject(parent), library_(&library) {
    // A change the library could not store is never shown as done: the user is told, with the reason.
    connect(library_, &Library::writeFailed, this,
            [this](const QString& reason) { toast(writeFailureText(reason, lang_)); });

    toastTask.setParent(this);
    toastTask.setObjectName(QStringLiteral("toastTask"));
    toastTask.setSingleShot(true);
    // The time a toast stays up is the user's to read it: a coarse timer may end it 5% early.
    toastTask.setTimerType(Qt::PreciseTimer);
    connect(&toastTask, &QTimer::timeout, this, [this] {
        toastText_.reset();
        undoAction_ = {};
        Q_EMIT changed();
    });
    // The editor link knows which note the window shows, for editors of other notes to save at once.
    connect(&router_, &Router::changed, this, [this] {
        const Route& route = router_.route();
        editor_.setShownNote(route.kind() == Route::Kind::note ? route.id() : std::nullopt);
    });
    connect(&account_, &Account::notice, this, [this](const QString& text) { toast(text); });
    connect(&account_, &Account::synced, this, [this] {
        refreshOpenNote();
        Spotlight::shared().refresh();
    });
    connect(&account_, &Account::aboutToWipe, this, [this] { saveEditor(); });
    connect(&account_, &Account::wiped, this, [this] {
        // The index of a process that never started one is left alone.
        if (Spotlight::shared().searchIndex()) Spotlight::shared().clear();
        router_.go(Route::home());
    });

    // Nothing typed is lost on quitting, or when the session ends.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QCoreApplication::aboutToQuit, this, [this] { saveEditor(); });
#ifndef QT_NO_SESSIONMANAGER
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] { saveEditor(); });
#endif
    }

    openPanel = chooseFilesToImport;
    savePanel = chooseExportFile;
    pasteboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };

    // Unexpected stored values fall back to the defaults and stay as stored until the user changes them.
    const QSettings settings(QStringLiteral("Velna"), QStringLiteral("Velna"));
    themeChoice_ = ThemeID::fromRawValue(settings.value(themeKey).toString());
    lang_ = langFromRawValue(settings.value(langKey).toString())
                .value_or(systemLanguage(QLocale::system().uiLanguages()));
    sort_ = noteSortFromRaw(settings.value(sortKey).toString()).value_or(NoteSort::edited);
    marginHidden_ = settings.value(marginHiddenKey, false).toBool();
    Strings::setCurrent(lang_);
    StandardTexts::follow(lang_);
}

AppState::~AppState() = default;

Lang AppState::systemLanguage(const QStringList& preferred) {
    if (preferred.isEmpty()) return Lang::en;
    const QString& first = preferred.constFirst();
    // "ar", "ar-EG", "ar_SA"; not other languages whose code merely starts with the letters (arn).
    const bool arabic = first.compare(QLatin1String("ar"), Qt::CaseInsensitive) == 0 ||
                        first.startsWith(QLatin1String("ar-"), Qt::CaseInsensitive) ||
                        first.startsWith(QLatin1String("ar_"), Qt::CaseInsensitive);
    return arabic ? Lang::ar : Lang::en;
}

void AppState::setThemeChoice(std::optional<ThemeID> theme) {
    if (Observable::set(themeChoice_, theme)) Q_EMIT changed();
    writePreference(themeKey, theme ? std::optional<QVariant>(theme->rawValue()) : std::nullopt);
}

void AppState::setLang(Lang lang) {
    // Texts built outside views read the process-wide language; it is new before anyone redraws.
    Strings::setCurrent(lang);
    StandardTexts::follow(lang);
    if (Observable::set(lang_, lang)) Q_EMIT changed();
    writePreference(langKey, rawValue(lang));
}

void AppState::setSort(NoteSort sort) {
    if (Observable::set(sort_, sort)) Q_EMIT changed();
    writePreference(sortKey, rawValue(sort));
}

void AppState::setMarginHidden(bool hidden) {
    if (Observable::set(marginHidden_, hidden)) Q_EMIT changed();
    writePreference(marginHiddenKey, hidden);
}

void AppState::setSystemDark(bool dark) {
    if (Observable::set(systemDark_, dark)) Q_EMIT changed();
}

bool AppState::desktopDark() const {
    return DesktopScheme::shared().dark();
}

void AppState::watch(QObject* receiver, std::function<void()> onChange, std::function<void()> onDesktop) {
    connect(this, &AppState::changed, receiver, std::move(onChange));
    connect(&DesktopScheme::shared(), &DesktopScheme::changed, receiver, std::move(onDesktop));
}

void AppState::setPaletteOpen(bool open) {
    if (Observable::set(paletteOpen_, open)) Q_EMIT changed();
}

void AppState::setDaloOpen(bool open) {
    if (Observable::set(daloOpen_, open)) Q_EMIT changed();
}

void AppState::toast(const QString& text, std::function<void()> undo) {
    toastText_ = text;
    undoAction_ = std::move(undo);
    // Restarting drops the previous toast's dismissal; the new one gets its full time.
    toastTask.start(undoAction_ ? toastWithUndoMs : toastMs);
    Q_EMIT changed();
}

void AppState::dismissToast() {
    toastTask.stop();
    toastText_.reset();
    undoAction_ = {};
    Q_EMIT changed();
}

void AppState::refreshOpenNote() {
    const Route& route = router_.route();
    if (route.kind() != Route::Kind::note || !route.id()) return;
    const QString id = *route.id();
    if (editor_.status() != EditorLink::Status::saved) return;
    const Store& store = library_->store();
    if (store.hasPending(QStringLiteral("content"), id)) return;
    // The title is kept beside the body: a new title alone reloads too, or the next save would put the old
    // one back.
    const std::optional<Note> note = library_->note(id);
    const bool newTitle = note && editor_.loadedTitle() && *editor_.loadedTitle() != note->title;
    const std::optional<Store::StoredBody> body = store.body(id);
    const bool newBody = body && editor_.loadedJSON() != body->json;
    if (newTitle || newBody) editor_.reload();
}

bool AppState::saveEditor() {
    bool saved = editor_.flush();
    const Route& route = router_.route();
    const std::optional<QString> open = route.kind() == Route::Kind::note ? route.id() : std::nullopt;
    for (const QString& id : editor_.unsavedNotes()) {
        if (id == open) continue; // its editor has just tried
        const std::optional<Codec::NoteParts> parts = editor_.unsaved(id);
        if (parts && library_->save(id, parts->title, parts->body) != SaveOutcome::failed)
            editor_.dropUnsaved(id);
        else
            saved = false;
    }
    return saved;
}

std::optional<QString> AppState::libraryFolder() const {
    const Route& route = router_.route();
    return route.kind() == Route::Kind::library ? route.id() : std::nullopt;
}

void AppState::newNote(const std::optional<QString>& in, const QString& title) {
    std::optional<QString> folder = in;
    if (!folder) {
        const Route& route = router_.route();
        if (route.kind() != Route::Kind::note)
            folder = libraryFolder();
        else if (const std::optional<Note> open = library_->note(route.id()))
            folder = open->folderId;
    }
    const std::optional<Note> made = library_->newNote(folder, title);
    if (made) router_.go(Route::note(made->id));
}

void AppState::newFolderFromAnywhere() {
    // Under the folder shown, unless it is deleted or unknown: a folder made there would be out of sight.
    std::optional<QString> parent = libraryFolder();
    if (const std::optional<Folder> shown = library_->folder(parent); !shown || shown->deletedAt)
        parent.reset();
    const std::optional<Folder> made =
        library_->newFolder(Strings::text(QStringLiteral("New folder"), lang_), parent);
    if (made) router_.go(Route::library(made->id));
}

void AppState::trash(const QString& note) {
    const SaveOutcome outcome = library_->setDeleted(note, nowMs());
    // A note the store would not delete stays open; the failure toast says why.
    if (outcome == SaveOutcome::failed) return;
    router_.leave(Route::note(note), Route::library());
    // Nothing was deleted, so there is nothing to report or undo.
    if (outcome != SaveOutcome::wrote) return;
    toast(Strings::text(QStringLiteral("Moved to Recently deleted"), lang_),
          [state = QPointer<AppState>(this), note] {
              if (state) state->library().restoreNote(note);
          });
}

void AppState::toggleMargin() {
    setMarginHidden(!marginHidden_);
}

void AppState::importFiles() {
    const QStringList files = openPanel(Strings::text(QStringLiteral("Import"), lang_));
    if (files.isEmpty()) return;
    const std::optional<QString> folder = libraryFolder();
    qint64 imported = 0;
    bool failed = false;
    QString last;
    for (const QString& path : files) {
        const std::optional<QString> text = readUTF8(path);
        if (!text) continue;
        const Codec::NoteParts doc = Markdown::toDoc(*text);
        QString title = doc.title;
        if (title.isEmpty()) {
            const QFileInfo file(path);
            // A name that is all extension (".md") is kept whole.
            title = file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        }
        const std::optional<Note> made = library_->newNote(folder, QString());
        if (!made || library_->save(made->id, title, doc.body) == SaveOutcome::failed) {
            failed = true;
            continue;
        }
        last = made->id;
        ++imported;
    }
    // A failure keeps its own toast up, with its reason.
    if (failed) return;
    toast(Strings::counted(imported, QStringLiteral("1 note imported"), QStringLiteral("%d notes imported"),
                           lang_));
    if (imported == 1) router_.go(Route::note(last));
}

QString AppState::markdown(const QString& note) const {
    const std::optional<Note> found = library_->note(note);
    const std::optional<Store::StoredBody> body = library_->store().body(note);
    return Markdown::from(found ? found->title : QString(), body ? JSON::parse(body->json) : std::nullopt);
}

void AppState::exportNote(const QString& note) {
    // What was just typed counts.
    editor_.flush();
    const std::optional<Note> found = library_->note(note);
    QString name =
        found && !found->title.isEmpty() ? found->title : Strings::text(QStringLiteral("Untitled"), lang_);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const std::optional<QString> target = savePanel(name + QStringLiteral(".md"));
    if (!target || target->isEmpty()) return;
    // Through a temporary file that replaces the target only once it is whole.
    QSaveFile file(*target);
    const QByteArray bytes = markdown(note).toUtf8();
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    toast(Strings::text(
        saved ? QStringLiteral("Exported") : QStringLiteral("Velna could not save the file there."), lang_));
}

void AppState::copyMarkdown(const QString& note) {
    editor_.flush();
    pasteboard(markdown(note));
    toast(Strings::text(QStringLiteral("Copied as Markdown"), lang_));
}
