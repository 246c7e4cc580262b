#pragma once
// The badge on the application's launcher icon. Desktops that offer one take it through the launcher-entry
// D-Bus signal, which carries a count: a label that is a whole number shows as that count, any other label
// (and a desktop without such a launcher) shows nothing. Main thread.

#include <QString>
#include <optional>

namespace DockBadge {

// Shows the label on the launcher icon; none removes the badge.
void setLabel(const std::optional<QString>& label);
// The label last set.
std::optional<QString> label();

// The D-Bus name of the signal's sender side: interface, member, object path, and the application id it
// names.
inline constexpr char interface[] = "com.canonical.Unity.LauncherEntry";
inline constexpr char member[] = "Update";
inline constexpr char path[] = "/app/velna/LauncherEntry";
// "application://" and the desktop file name of the application.
QString appUri();

} // namespace DockBadge
