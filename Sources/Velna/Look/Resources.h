#pragma once
// Files compiled into the program (resources/velna.qrc).

#include <QString>
#include <optional>

namespace Resources {
// The ":/..." path of the resource `name` (with `extension` appended after a dot when given), or nothing
// when the program holds no such file or folder. Every lookup of a compiled-in file goes through here: it
// also makes sure the resources are linked in, since they live in a static library.
std::optional<QString> url(const QString& name, const std::optional<QString>& extension = std::nullopt);
} // namespace Resources
