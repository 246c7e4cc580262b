#pragma once
// The controls of the settings page: a theme tile (a miniature of the window in the theme's own colours),
// a language button, and the software-update row.

#include "Strings.h"
#include "Theme.h"

#include <QAbstractButton>
#include <QWidget>

class AppState;
class HoverFade;
class PrimaryButton;
class QuietButton;
class Switch;
class TextBlock;
class Updater;

// One theme to pick: a window in miniature painted with the theme's palette, and its name. The effective
// theme's tile is outlined in the accent.
class ThemeTile : public QAbstractButton {
public:
    static constexpr int width = 132;

    ThemeTile(ThemeID theme, QWidget* parent = nullptr);
    ThemeID theme() const { return id; }
    bool isOn() const { return on; }
    void setOn(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Checked only by setOn(): a click picks the theme, it does not toggle the tile.
    void nextCheckState() override {}

private:
    ThemeID id;
    bool on = false;
    HoverFade* hoverFade;
};

// One language, named in itself.
class LanguageButton : public QAbstractButton {
public:
    LanguageButton(Lang lang, QWidget* parent = nullptr);
    Lang lang() const { return language; }
    bool isCurrent() const { return current; }
    void setCurrent(bool current);
    // "English", "العربية": never translated.
    static QString nameOf(Lang lang);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    Lang language;
    bool current = false;
};

// The updates of the About section. Without updates in this process only the sentence that they come with
// the app from the web site; otherwise the check button (the update to a found version, in the primary
// style), when updates were last checked, and the daily-check switch.
class UpdatesRow : public QWidget {
public:
    UpdatesRow(AppState& app, Updater& updater, QWidget* parent = nullptr);
    void refresh();

    // "Updates come with the app from <host>.", built from the build settings.
    static QString unavailableSentence();

    TextBlock* sentence() const { return sentence_; }
    QuietButton* checkButton() const { return check; }
    PrimaryButton* updateButton() const { return update; }
    TextBlock* lastCheckLine() const { return lastChecked; }
    Switch* dailySwitch() const { return daily; }

private:
    AppState& app;
    Updater& updater;
    TextBlock* sentence_;
    QWidget* controls;
    QuietButton* check;
    PrimaryButton* update;
    TextBlock* lastChecked;
    Switch* daily;
};
