#pragma once
// What a themed root follows, handed down to the look by the app state above it: the chosen theme, the
// interface language and the desktop's light or dark setting, and word of their changes.

#include "Strings.h"
#include "Theme.h"

#include <functional>
#include <optional>

class QObject;

class ThemeSource {
public:
    virtual std::optional<ThemeID> themeChoice() const = 0;
    virtual Lang lang() const = 0;
    // Whether the desktop shows dark colours, as the themed root last wrote it.
    virtual bool systemDark() const = 0;
    virtual void setSystemDark(bool dark) = 0;
    // What the desktop says now.
    virtual bool desktopDark() const = 0;
    // Calls `onChange` whenever a value above may have changed, and `onDesktop` when the desktop switched
    // between light and dark, for as long as `receiver` lives.
    virtual void watch(QObject* receiver, std::function<void()> onChange,
                       std::function<void()> onDesktop) = 0;

protected:
    ~ThemeSource() = default;
};
