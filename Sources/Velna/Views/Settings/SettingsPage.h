#pragma once
// Settings: the theme (eight tiles and following the system), the language, the account, what the library
// on this computer holds with the way to its file and to importing, and about the app with its updates and
// links. It keeps nothing of its own: each control reads from and writes to the app state, the library or
// the updater.

#include "Kit.h"
#include "Strings.h"

#include <QPointer>

class AppState;
class LanguageButton;
class Switch;
class TextBlock;
class ThemeTile;
class Updater;
class UpdatesRow;

class SettingsPage : public Page {
    Q_OBJECT
public:
    SettingsPage(AppState& app, Updater& updater, QWidget* parent = nullptr);
    explicit SettingsPage(AppState& app, QWidget* parent = nullptr);

    // "%d notes, %d folders, %d cards": the live notes outside deleted folders, the live folders, the live
    // cards of live notes.
    static QString countsLine(const AppState& app);
    // "Velna " and the version of this build.
    static QString versionLine(Lang lang);

    // Slot for the account panel: owned and shown as the "Account" section, which is hidden until then.
    void setAccountPanel(QWidget* panel);
    QWidget* accountPanel() const { return accountPanel_; }

    void refresh();

    QList<ThemeTile*> themeTiles() const { return tiles; }
    Switch* followSystem() const { return follow; }
    QList<LanguageButton*> languageButtons() const { return languages; }
    TextBlock* counts() const { return counts_; }
    QuietButton* showInFileManager() const { return reveal; }
    QuietButton* importNotes() const { return import; }
    UpdatesRow* updates() const { return updates_; }
    QList<LinkButton*> links() const { return links_; }

private:
    // One section: the title and its note in a column 220 wide, then the content.
    struct Section {
        QWidget* widget;
        TextBlock* title;
        TextBlock* note;
        QVBoxLayout* content;
    };
    Section section();
    void build();

    AppState& app;
    Updater& updater;
    PageHead* head = nullptr;
    QList<Section> sections;
    QList<ThemeTile*> tiles;
    Switch* follow = nullptr;
    QList<LanguageButton*> languages;
    QPointer<QWidget> accountPanel_;
    TextBlock* counts_ = nullptr;
    QuietButton* reveal = nullptr;
    QuietButton* import = nullptr;
    TextBlock* version = nullptr;
    TextBlock* motto = nullptr;
    UpdatesRow* updates_ = nullptr;
    QList<LinkButton*> links_;
};
