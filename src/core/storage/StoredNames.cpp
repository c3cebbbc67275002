/*
 * Maps stored names and storage paths to what people read. The four special task folders go
 * through one shared table of localisation keys, the public folder gets its label, and upload
 * scratch names are kept out of view.
 */
#include "StoredNames.h"

#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/Localization.h"
#include "transfer/CKConnection.h"

#include <array>
#include <utility>

namespace {

// Stored name and the localisation key of what people read instead.
const std::array<std::pair<const char *, const char *>, 4> SpecialFolders = {{
    {"0spec__documents__box", "DocumentsFolder"},
    {"0spec__musiques__box", "MusicFolder"},
    {"0spec__photos__box", "PhotosFolder"},
    {"0spec__videos__box", "VideosFolder"},
}};

} // namespace

QString StoredNames::displayName(const QString &name)
{
    for (const auto &[stored, key] : SpecialFolders) {
        // Only an exact, case-sensitive match counts: "0spec__photos__box/x" is not a special name
        // and comes back unchanged.
        if (name == QLatin1String(stored)) {
            return localized(key);
        }
    }
    return name;
}

bool StoredNames::isFolder(const QVariantMap &entry)
{
    return entry.value(NSFileType).toString() == NSFileTypeDirectory;
}

bool StoredNames::isTemporaryName(const QString &storedName)
{
    return storedName == QStringLiteral("tempFile") || storedName.endsWith(StringAdditions::UploadSuffix);
}

QString StoredNames::displayPath(const QString &remotePath)
{
    QString path = remotePath;
    // remove and replace act on every occurrence anywhere in the path. For example,
    // "/vurezaradov/_mac/T/0spec__photos__box/a" becomes "/T/", then the localised photos name,
    // then "/a", before its last part is reduced.
    path.remove(QStringLiteral("/vurezaradov"));
    path.remove(QStringLiteral("/_mac"));
    path.replace(QStringLiteral("_share"), localized("PublicFolder"));
    for (const auto &[stored, key] : SpecialFolders) {
        path.replace(QLatin1String(stored), localized(key));
    }
    const QString last = StringAdditions::lastPathComponent(path);
    if (path.isEmpty() || last == QStringLiteral("/")) {
        return path;
    }
    return StringAdditions::stringByAppendingPathComponent(StringAdditions::stringByDeletingLastPathComponent(path),
                                                           StringAdditions::extractFilename(last));
}
