#pragma once
// The one app-wide state: it owns the library and the long-lived controllers, keeps the interface
// preferences and the bits of window state several views share (palette, assistant, toast), and runs the
// actions the menu, pages and panels have in common. Main thread only.

#include "Account.h"
#include "DaloChat.h"
#include "EditorLink.h"
#include "Library.h"
#include "Router.h"
#include "Strings.h"
#include "Theme.h"
#include "ThemeSource.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class AppState : public QObject, public ThemeSource {
    Q_OBJECT
public:
    // How long a toast stays up.
    static constexpr int toastWithUndoMs = 6000;
    static constexpr int toastMs = 3200;

    // The process's state, made on first use: fonts registered, the library opened at its default place
    // (a library that cannot be opened ends the process), preferences read, the account attached and the
    // trash swept. Never released.
    static AppState& shared();

    // A state around a library the caller keeps alive (tests). Reads the preferences; attaches nothing.
    explicit AppState(Library& library, QObject* parent = nullptr);
    ~AppState() override;

    Library& library() const { return *library_; }
    Router& router() { return router_; }
    Account& account() { return account_; }
    EditorLink& editor() { return editor_; }
    DaloChat& dalo() { return dalo_; }

    // Preferences: each setter stores the value every time it is called, and notifies only on a change.
    // None follows the desktop's light or dark setting.
    std::optional<ThemeID> themeChoice() const override { return themeChoice_; }
    void setThemeChoice(std::optional<ThemeID> theme);
    Lang lang() const override { return lang_; }
    // Also the process-wide language of texts built outside views.
    void setLang(Lang lang);
    NoteSort sort() const { return sort_; }
    void setSort(NoteSort sort);
    bool marginHidden() const { return marginHidden_; }
    void setMarginHidden(bool hidden);

    // Whether the desktop shows dark colours; written only by the themed root.
    bool systemDark() const override { return systemDark_; }
    void setSystemDark(bool dark) override;
    // The desktop's own setting, and word of the app state's changes and the desktop's, for the themed root.
    bool desktopDark() const override;
    void watch(QObject* receiver, std::function<void()> onChange, std::function<void()> onDesktop) override;
    bool paletteOpen() const { return paletteOpen_; }
    void setPaletteOpen(bool open);
    bool daloOpen() const { return daloOpen_; }
    void setDaloOpen(bool open);

    // The toast at the bottom of the window, and the undo its button offers (empty: none).
    const std::optional<QString>& toastText() const { return toastText_; }
    const std::function<void()>& undoAction() const { return undoAction_; }

    // Shows a toast (already in the interface language) for 6.0 s with an undo, 3.2 s without, replacing
    // the one shown.
    void toast(const QString& text, std::function<void()> undo = {});
    void dismissToast();

    // After a sync changed local data: reloads the open note's editor when it shows a note whose stored body
    // or title changed under it and the user has nothing waiting to be saved or sent.
    void refreshOpenNote();
    // Writes what the open editor has not saved yet, and tries once more the text of other notes the store
    // refused. False when something is still not saved. Called before another page shows, on quit and
    // when the window closes, and by everything that reads a note's stored body.
    bool saveEditor();
    // Makes a note and opens it: in the given folder, else in the folder of the page shown. Nothing opens when
    // the note could not be stored (the library's failure toast says why).
    void newNote(const std::optional<QString>& in, const QString& title);
    // A folder under the library page's folder (the top level elsewhere), then opens it.
    void newFolderFromAnywhere();
    // Moves a note to Recently deleted, with undo.
    void trash(const QString& note);
    void toggleMargin();
    // Makes a note of every Markdown or text file the user picks.
    void importFiles();
    QString markdown(const QString& note) const;
    void exportNote(const QString& note);
    void copyMarkdown(const QString& note);

    // What leaves the program, replaceable by tests.
    // Files to import; empty when cancelled. `prompt` is the label of the accept button.
    std::function<QStringList(const QString& prompt)> openPanel;
    // Where to save a file proposed under `name`; nothing when cancelled.
    std::function<std::optional<QString>(const QString& name)> savePanel;
    // Puts plain text on the clipboard, replacing what was there.
    std::function<void(const QString& text)> pasteboard;

    // Arabic when the first of the user's preferred languages is Arabic ("ar", "ar-SA", ...), else English.
    static Lang systemLanguage(const QStringList& preferred);

Q_SIGNALS:
    void changed();

private:
    // The state of shared(), owning its library.
    explicit AppState(std::unique_ptr<Library> library);

    // The folder a new note or import lands in when none is given.
    std::optional<QString> libraryFolder() const;

    std::unique_ptr<Library> ownedLibrary; // only for shared()
    Library* library_;
    Router router_;
    Account account_;
    EditorLink editor_;
    DaloChat dalo_;

    std::optional<ThemeID> themeChoice_;
    bool systemDark_ = false;
    Lang lang_ = Lang::en;
    NoteSort sort_ = NoteSort::edited;
    bool marginHidden_ = false;
    bool paletteOpen_ = false;
    bool daloOpen_ = false;
    std::optional<QString> toastText_;
    QTimer toastTask; // the pending dismissal
    std::function<void()> undoAction_;
};
