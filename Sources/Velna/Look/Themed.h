#pragma once
// The root of every window's content. It shows the content in the effective theme (the chosen one, else
// ink on a dark desktop and paper on a light one), right to left with the locale "ar" for Arabic and left
// to right with "en_US" otherwise, and it is the one writer of the app state's systemDark. The app state is
// handed down as a ThemeSource.
//
// Views get their colours from tokens(this): the tokens of the nearest Themed above them. When the theme,
// direction or locale changes, the whole tree is repainted and tokensChanged() is emitted.

#include "Strings.h"
#include "Theme.h"
#include "ThemeSource.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <optional>

class Themed : public QWidget {
    Q_OBJECT
public:
    // Wraps `content` (taking it over); nothing shown when it is null.
    explicit Themed(ThemeSource& app, QWidget* content = nullptr, QWidget* parent = nullptr);

    // The nearest themed root at or above a widget, or null.
    static Themed* of(const QWidget* widget);
    // The tokens a view draws with: those of its themed root; paper outside any.
    static Tokens tokens(const QWidget* widget);
    static ThemeID effectiveTheme(std::optional<ThemeID> choice, bool systemDark);
    // The standard widgets drawn in the theme's colours, with the accent as their tint. Windows of their own
    // (menus, the menu bar's window) do not inherit it and are given it by whoever shows them.
    static QPalette paletteFor(const Tokens& tokens);

    Tokens effectiveTokens() const { return {look.theme}; }
    QWidget* content() const { return content_; }
    // Replaces the content, deleting the one shown before.
    void setContent(QWidget* content);

Q_SIGNALS:
    void tokensChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Look {
        ThemeID theme = ThemeID::paper;
        Lang lang = Lang::en;
        bool operator==(const Look&) const = default;
    };

    // Follows the app state; does nothing when what it shows is already right.
    void apply(bool force = false);
    // The desktop's scheme, written to the app state once the content is on screen.
    void followDesktop();

    ThemeSource& app;
    QPointer<QWidget> content_;
    Look look;
    bool appeared = false;
};
