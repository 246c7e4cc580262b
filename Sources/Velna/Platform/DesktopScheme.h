#pragma once
// Whether the desktop currently shows dark colours. Desktops publish the choice through the desktop
// portal's appearance setting; without a portal, or when it states no preference, the lightness of the
// system palette tells.

#include <QObject>
#include <QString>
#include <optional>

class QDBusMessage;

class DesktopScheme : public QObject {
    Q_OBJECT
public:
    // The one watcher of the process, made on first use. Main thread only.
    static DesktopScheme& shared();

    bool dark() const;

Q_SIGNALS:
    // The portal's setting changed. Palette changes reach widgets as events of their own.
    void changed();

private Q_SLOTS:
    // SettingChanged(s group, s key, v value).
    void settingChanged(const QDBusMessage& message);

private:
    DesktopScheme();
    void adopt(std::optional<bool> dark);

    // From the portal: true for "prefer dark", false for "prefer light", nothing otherwise.
    std::optional<bool> portalDark;
};
