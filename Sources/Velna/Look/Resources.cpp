#include "Resources.h"

#include <QFileInfo>
#include <mutex>

// Q_INIT_RESOURCE declares a function and so must be used outside any namespace. Referring to the
// generated initialiser also keeps the linker from dropping the resource data from the static library.
static void loadCompiledResources() {
    Q_INIT_RESOURCE(velna);
}

namespace Resources {

std::optional<QString> url(const QString& name, const std::optional<QString>& extension) {
    static std::once_flag loaded;
    std::call_once(loaded, loadCompiledResources);
    QString path = QStringLiteral(":/") + name;
    if (extension && !extension->isEmpty()) path += QLatin1Char('.') + *extension;
    if (!QFileInfo::exists(path)) return std::nullopt;
    return path;
}

} // namespace Resources
