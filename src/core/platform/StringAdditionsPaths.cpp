/*
 * Normalises "/"-separated path strings. standardized() collapses each run of slashes into one and
 * drops a trailing slash. Every function except pathComponents builds on it; pathComponents splits
 * the raw text instead.
 */
#include "StringAdditionsPaths.h"

namespace {

QString standardized(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (const QChar c : path) {
        // A slash is skipped when the last kept character is already a slash, so "a//b/" becomes
        // "a/b/".
        if (c == u'/' && result.endsWith(u'/')) {
            continue;
        }
        result += c;
    }
    // The size check keeps the root: "//" first becomes "/" and then stays as it is.
    if (result.size() > 1 && result.endsWith(u'/')) {
        result.chop(1);
    }
    return result;
}

} // namespace

namespace StringAdditions {

QStringList pathComponents(const QString &path)
{
    QStringList components;
    if (path.startsWith(u'/')) {
        components.append(QStringLiteral("/"));
    }
    components += path.split(u'/', Qt::SkipEmptyParts);
    return components;
}

QString lastPathComponent(const QString &path)
{
    const QString standard = standardized(path);
    if (standard == u"/") {
        return standard;
    }
    // With no slash, lastIndexOf gives -1 and mid(0) returns the whole name, so "a" gives "a".
    return standard.mid(standard.lastIndexOf(u'/') + 1);
}

QString stringByDeletingLastPathComponent(const QString &path)
{
    const QString standard = standardized(path);
    const qsizetype slash = standard.lastIndexOf(u'/');
    if (slash < 0) {
        return QString();
    }
    return slash == 0 ? QStringLiteral("/") : standard.left(slash);
}

QString stringByAppendingPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty()) {
        return standardized(component);
    }
    // "/a/" joined with "/b/" becomes "/a///b/" before standardizing, and then "/a/b".
    return standardized(path + u'/' + component);
}

QString stringByDeletingPathExtension(const QString &path)
{
    const QString standard = standardized(path);
    const qsizetype nameStart = standard.lastIndexOf(u'/') + 1;
    const qsizetype dot = standard.lastIndexOf(u'.');
    // This covers a name with no dot (-1), a leading dot, and a dot that sits only in a directory:
    // for "/a.d/b", nameStart is 5 and dot is 2, so the path stays as it is.
    if (dot <= nameStart) {
        return standard;
    }
    return standard.left(dot);
}

} // namespace StringAdditions
