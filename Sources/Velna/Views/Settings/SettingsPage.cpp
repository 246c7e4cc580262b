/*
 * Builds the settings page once and afterwards only rewrites its texts and states. build makes the
 * sections in a fixed order through section() and wires the controls, whose handlers pass the
 * user's choice on to the app state, the library's file or the updater. When the app state or the
 * library reports a change, refresh reads everything again and shows it. Section titles, notes and
 * link texts are empty until refresh fills them in the current language, so it has to run after
 * build. The account section stays hidden until setAccountPanel gives it a panel.
 */
#include "SettingsPage.h"

#include "Access.h"
#include "AppState.h"
#include "BuildSettings.h"
#include "Endpoints.h"
#include "Fonts.h"
#include "SettingsParts.h"
#include "Switch.h"
#include "TextBlock.h"
#include "Themed.h"
#include "Updater.h"
#include "Workspace.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// The English text itself is the key. It is read as UTF-8 because some keys go beyond ASCII, such
// as the one ending in an ellipsis character.
QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

constexpr int sectionSpacing = 44;
constexpr int titleColumn = 220;
constexpr int columnGap = 56;
constexpr int tileGap = 14;

// Positions in sections, in the order in which build calls section(). setAccountPanel relies on
// account, and refresh pairs its titles and notes by the same positions, so a section added or
// moved in build has to be added or moved in all three places.
enum SectionIndex { look, language, account, computer, about };
} // namespace

SettingsPage::SettingsPage(AppState& app, QWidget* parent) : SettingsPage(app, Updater::shared(), parent) {}

SettingsPage::SettingsPage(AppState& app, Updater& updater, QWidget* parent)
    : Page(parent), app(app), updater(updater) {
    setObjectName(QStringLiteral("page"));
    build();
    refresh();
    connect(&app, &AppState::changed, this, &SettingsPage::refresh);
    connect(&app.library(), &Library::versionChanged, this, &SettingsPage::refresh);
}

QString SettingsPage::countsLine(const AppState& app) {
    const Library& library = app.library();
    return Strings::text(
        QStringLiteral("%d notes, %d folders, %d cards"), app.lang(),
        {library.noteCount(Place::all()), library.liveFolders().size(), library.liveCardCount()});
}

QString SettingsPage::versionLine(Lang lang) {
    // VELNA_VERSION has to be a string literal, since QStringLiteral accepts nothing else; if it
    // is empty, the line falls back to 1.0.0.
    const QString version = QStringLiteral(VELNA_VERSION);
    return Strings::text(QStringLiteral("Velna %@"), lang,
                         {version.isEmpty() ? QStringLiteral("1.0.0") : version});
}

// Appends an empty section to the page and returns a copy of the pointers kept in sections, so
// whatever the caller adds to content lands in the page's own section.
SettingsPage::Section SettingsPage::section() {
    Section s;
    s.widget = new QWidget;
    auto* row = new QHBoxLayout(s.widget);
    // The space above goes with the section, so a hidden one leaves none.
    row->setContentsMargins(0, sections.isEmpty() ? 0 : sectionSpacing, 0, 0);
    row->setSpacing(columnGap);
    auto* heading = new QWidget;
    heading->setFixedWidth(titleColumn);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(6);
    s.title = new TextBlock({}, {Fonts::text(15, QFont::DemiBold)}, &Tokens::ink);
    s.note = new TextBlock({}, {Fonts::text(13), 0, 2}, &Tokens::ink3);
    headingColumn->addWidget(s.title);
    headingColumn->addWidget(s.note);
    headingColumn->addStretch(1);
    row->addWidget(heading, 0, Qt::AlignTop);
    auto* body = new QWidget;
    s.content = new QVBoxLayout(body);
    s.content->setContentsMargins(0, 0, 0, 0);
    s.content->setSpacing(10);
    // The content starts 220 + 56 = 276 from the leading edge, and the stretch after it takes the
    // spare width.
    row->addWidget(body, 0, Qt::AlignTop);
    row->addStretch(1);
    content()->addWidget(s.widget);
    // Appended last, because the top margin above asks whether sections is still empty: the first
    // section gets 0, each later one 44.
    sections << s;
    return s;
}

void SettingsPage::build() {
    head = new PageHead(std::nullopt, QString());
    content()->addWidget(head);

    // Look.
    Section s = section();
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(tileGap);
    const auto& themes = ThemeID::allCases();
    for (int i = 0; i < int(themes.size()); ++i) {
        auto* tile = new ThemeTile(themes[size_t(i)]);
        const ThemeID theme = themes[size_t(i)];
        connect(tile, &QAbstractButton::clicked, this, [this, theme] { app.setThemeChoice(theme); });
        // Four tiles to a row: index 5 goes to row 1, column 1.
        grid->addWidget(tile, i / 4, i % 4, Qt::AlignLeading | Qt::AlignTop);
        tiles << tile;
    }
    s.content->addLayout(grid);
    s.content->addSpacing(6);
    follow = new Switch({}, 14);
    // Switching on clears the stored choice, which is what following the system means here.
    // toggled also fires when code changes the switch, so refresh blocks it.
    connect(follow, &QAbstractButton::toggled, this, [this](bool on) {
        // Off keeps the theme the window shows now.
        app.setThemeChoice(on ? std::nullopt
                              : std::optional(Themed::effectiveTheme(app.themeChoice(), app.systemDark())));
    });
    s.content->addWidget(follow, 0, Qt::AlignLeading);

    // Language.
    s = section();
    auto* languageRow = new QHBoxLayout;
    languageRow->setSpacing(12);
    for (Lang lang : allLangs) {
        auto* button = new LanguageButton(lang);
        connect(button, &QAbstractButton::clicked, this, [this, lang] { app.setLang(lang); });
        languageRow->addWidget(button);
        languages << button;
    }
    languageRow->addStretch(1);
    s.content->addLayout(languageRow);

    // Account: the account panel's slot.
    s = section();
    // Hidden but still counted in sections, so the later indexes hold and refresh sets its title
    // in advance.
    s.widget->hide();

    // This computer.
    s = section();
    counts_ = new TextBlock({}, {Fonts::figures(14)}, &Tokens::ink2);
    s.content->addWidget(counts_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    reveal = new QuietButton({}, true);
    // The path is asked for at the click, so it is the one the store has at that moment.
    connect(reveal, &QAbstractButton::clicked, this,
            [this] { Workspace::reveal(app.library().store().url().toLocalFile()); });
    import = new QuietButton({}, true);
    connect(import, &QAbstractButton::clicked, this, [this] { app.importFiles(); });
    buttons->addWidget(reveal);
    buttons->addWidget(import);
    buttons->addStretch(1);
    s.content->addLayout(buttons);

    // About.
    s = section();
    s.content->setSpacing(6);
    version = new TextBlock({}, {Fonts::text(14, QFont::Medium)}, &Tokens::ink);
    motto = new TextBlock({}, {Fonts::display(18, 600)}, &Tokens::ink3);
    s.content->addWidget(version);
    s.content->addWidget(motto);
    s.content->addSpacing(8);
    updates_ = new UpdatesRow(app, updater);
    s.content->addWidget(updates_);
    s.content->addSpacing(6);
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(14);
    const QUrl site = Endpoints::current().site;
    // refresh gives these links their titles by index, so the order here must match linkTitles
    // there.
    const QList<QUrl> targets{site, Endpoints::append(site, QStringLiteral("privacy")),
                              Endpoints::append(site, QStringLiteral("support"))};
    for (const QUrl& target : targets) {
        // target is captured by value, since the list is gone once build returns.
        auto* link = new LinkButton({}, false, [target] { Workspace::open(target); });
        linkRow->addWidget(link);
        links_ << link;
    }
    linkRow->addStretch(1);
    s.content->addLayout(linkRow);
    content()->addStretch(1);
}

// The section takes over the panel, and the one before it is deleted. Passing the present panel
// again must do nothing, or it would be deleted and then added. Null removes the panel and hides
// the section.
void SettingsPage::setAccountPanel(QWidget* panel) {
    if (panel == accountPanel_) return;
    // The QPointer reads as null if the old panel was already destroyed elsewhere, and deleting
    // null does nothing.
    delete accountPanel_.data();
    accountPanel_ = panel;
    const Section& s = sections[account];
    if (panel) s.content->addWidget(panel);
    s.widget->setVisible(panel);
}

// Does not ask what changed: everything is written from the current state, so repeated calls end
// in the same display.
void SettingsPage::refresh() {
    const Lang lang = app.lang();
    head->titleView()->setText(say("Settings", lang));
    const char* titles[] = {"Look", "Language", "Account", "This computer", "About"};
    const char* notes[] = {
        "Four themes for the day, four for the night. Until you choose, Velna follows your system.",
        "Velna speaks both, equally. The window turns around at once.",
        "Sign in to keep your notes on every device, share them and ask Dalo.",
        "Your library lives on this computer and works without the internet.",
        nullptr,
    };
    for (int i = 0; i < sections.size(); ++i) {
        sections[i].title->setText(say(titles[i], lang));
        // A null entry, as About has, skips the lookup and hides the block, so it takes no room
        // under the title.
        sections[i].note->setText(notes[i] ? say(notes[i], lang) : QString());
        sections[i].note->setVisible(notes[i] != nullptr);
    }

    const ThemeID effective = Themed::effectiveTheme(app.themeChoice(), app.systemDark());
    for (ThemeTile* tile : std::as_const(tiles)) {
        // Compares with the theme in effect, not the stored choice, so a tile is lit while
        // following the system too.
        tile->setOn(tile->theme() == effective);
        Access::setName(tile, tile->theme().name());
        tile->update();
    }
    {
        // Picking a tile while following the system turns the switch off here. Without the
        // blocker, its handler in build would take that for a user's action and set a theme choice
        // again.
        const QSignalBlocker quiet(follow);
        follow->setChecked(!app.themeChoice());
    }
    follow->setText(say("Follow the system: Paper by day, Ink by night", lang));
    // The text's width changes with the language, so the layout has to ask for the size again.
    follow->updateGeometry();
    for (LanguageButton* button : std::as_const(languages))
        button->setCurrent(button->lang() == lang);

    counts_->setText(countsLine(app));
    reveal->setText(say("Show in File Manager", lang));
    import->setText(say("Import notes…", lang));
    version->setText(versionLine(lang));
    motto->setText(say("Room for the margins.", lang));
    // The row listens to the updater but not to the app state, so a new language reaches it
    // through this call.
    updates_->refresh();
    const QStringList linkTitles{Strings::text(Endpoints::current().site.host(), lang), say("Privacy", lang),
                                 say("Support", lang)};
    for (int i = 0; i < links_.size(); ++i) {
        links_[i]->setText(linkTitles[i]);
        links_[i]->updateGeometry();
    }
    for (QuietButton* button : {reveal, import})
        button->updateGeometry();
}
