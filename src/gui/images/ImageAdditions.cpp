/*
 * Fits image sizes proportionally into limits and renders named SVG resources into 64-pixel
 * pixmaps. Rendered pixmaps are kept for the process in a hash keyed by name.
 */
#include "ImageAdditions.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// The size at which the vector artwork is drawn; shown sizes are made from it.
constexpr int ArtworkSize = 64;

} // namespace

QSizeF ImageAdditions::maxProportionalSizeForSize(const QSizeF &imageSize, const QSizeF &maxSize)
{
    // How many times the image exceeds the limit. For 200×100 into 100×100 the ratios are 2 and 1,
    // so the result is 100×50; a 50×50 image gives 0.5 and comes back unchanged.
    const double widthRatio = maxSize.width() > 0 ? imageSize.width() / maxSize.width() : 1;
    const double heightRatio = maxSize.height() > 0 ? imageSize.height() / maxSize.height() : 1;
    const double ratio = qMax(widthRatio, heightRatio);
    return ratio > 1 ? imageSize / ratio : imageSize;
}

QPixmap ImageAdditions::resizedImageWithMaxSize(const QPixmap &image, const QSizeF &maxSize)
{
    if (image.isNull()) {
        return image;
    }
    const QSizeF size = maxProportionalSizeForSize(image.size(), maxSize);
    // The size is already proportional, so ignoring the aspect ratio distorts nothing.
    return image.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPixmap ImageAdditions::imageNamed(const QString &name)
{
    // Only rendered names are inserted, so a missing name is retried on every call.
    static QHash<QString, QPixmap> cache;
    const auto cached = cache.constFind(name);
    if (cached != cache.constEnd()) {
        return *cached;
    }
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    if (!renderer.isValid()) {
        return QPixmap();
    }
    // A transparent premultiplied canvas keeps areas outside the artwork see-through once drawn.
    QImage image(ArtworkSize, ArtworkSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // Painting must end before the image is converted.
    painter.end();
    const QPixmap pixmap = QPixmap::fromImage(image);
    cache.insert(name, pixmap);
    return pixmap;
}
