#include "DeletionBounds.h"

#include <QStringList>

#include <optional>

namespace {

// The components of an absolute path without detours; none for anything else.
std::optional<QStringList> plainComponents(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    QStringList components = path.mid(1).split(QLatin1Char('/'));
    // One trailing slash names the same folder.
    if (components.size() > 1 && components.constLast().isEmpty()) {
        components.removeLast();
    }
    for (const QString &component : std::as_const(components)) {
        if (component.isEmpty() || component == QStringLiteral(".") || component == QStringLiteral("..")) {
            return std::nullopt;
        }
    }
    return components;
}

} // namespace

namespace DeletionBounds {

bool isInsideFolder(const QString &remotePath, const QString &folder)
{
    const std::optional<QStringList> path = plainComponents(remotePath);
    const std::optional<QStringList> bound = plainComponents(folder);
    return path && bound && path->size() > bound->size() && path->mid(0, bound->size()) == *bound;
}

} // namespace DeletionBounds
