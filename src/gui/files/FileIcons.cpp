/*
 * Builds the file trees' icons from the MIME database and icon theme, from Qt's local file icon
 * provider, and from the app's own artwork. Every result goes through titleIcon, so each icon is
 * shrunk once to TitleIconSize. Type lookups and named images are kept in static caches, keyed by
 * lower-cased extension or by name. The fallback theme is set once, before the first theme lookup.
 */
#include "FileIcons.h"

#include "images/ImageAdditions.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

namespace {

// Outside a desktop session Qt finds no theme; a common one fills in.
void useFallbackTheme()
{
    // The static initializer runs only once, so later calls cost nothing; a fallback theme already
    // set to something other than hicolor is left alone.
    static const bool done = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QStringLiteral("hicolor")) {
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    Q_UNUSED(done);
}

QIcon genericFileIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    // Without a QApplication there is no style to ask, so the themed icon is returned even when it
    // is null.
    if (!themed.isNull() || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return themed;
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// The largest pixmap the icon offers up to a size that shrinks cleanly.
QPixmap sourcePixmap(const QIcon &icon)
{
    // Keeps the last listed size whose width lies from TitleIconSize to 64; with sizes 16, 32 and
    // 128 that is 32, and with none in range it asks for 64x64.
    const QList<QSize> sizes = icon.availableSizes();
    QSize best(64, 64);
    for (const QSize &size : sizes) {
        if (size.width() >= FileIcons::TitleIconSize && size.width() <= 64) {
            best = size;
        }
    }
    return icon.pixmap(best);
}

} // namespace

QIcon FileIcons::iconForFileType(const QString &extension)
{
    // Thousands of rows share a handful of types: each is looked up once.
    static QHash<QString, QIcon> cache;
    const QString key = extension.toLower();
    const auto cached = cache.constFind(key);
    if (cached != cache.constEnd()) {
        return *cached;
    }
    useFallbackTheme();
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + key, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // An empty extension always gets the generic icon, whatever the database matched for the bare
    // name.
    if (icon.isNull() || key.isEmpty()) {
        icon = genericFileIcon();
    }
    icon = titleIcon(icon);
    cache.insert(key, icon);
    return icon;
}

QIcon FileIcons::themeIcon(const QString &name)
{
    useFallbackTheme();
    return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic")));
}

QIcon FileIcons::iconForFile(const QString &path)
{
    static const QFileIconProvider provider;
    return titleIcon(provider.icon(QFileInfo(path)));
}

QIcon FileIcons::imageNamed(const QString &name)
{
    static QHash<QString, QIcon> cache;
    const auto cached = cache.constFind(name);
    if (cached != cache.constEnd()) {
        return *cached;
    }
    const QPixmap image = ImageAdditions::imageNamed(name);
    // A missing image is returned as a null icon and not cached, so a later call looks again.
    if (image.isNull()) {
        return QIcon();
    }
    const QIcon icon = titleIcon(QIcon(image));
    cache.insert(name, icon);
    return icon;
}

QIcon FileIcons::titleIcon(const QIcon &icon)
{
    if (icon.isNull()) {
        return icon;
    }
    // Shrunk once here, so that drawing a row never scales an image.
    return QIcon(ImageAdditions::resizedImageWithMaxSize(sourcePixmap(icon), QSizeF(TitleIconSize, TitleIconSize)));
}
