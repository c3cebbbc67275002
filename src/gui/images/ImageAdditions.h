#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>

// Sizes of icons and the images of the programs' own artwork.
namespace ImageAdditions {

// The size of an image of imageSize that fits within maxSize, aspect ratio
// kept: images are only ever shrunk, never enlarged. A limit of 0 in one
// dimension leaves that dimension unconstrained.
QSizeF maxProportionalSizeForSize(const QSizeF &imageSize, const QSizeF &maxSize);

// A new pixmap of the proportional size holding the image, smoothly scaled.
QPixmap resizedImageWithMaxSize(const QPixmap &image, const QSizeF &maxSize);

// Our own image of that name ("Folder", "PublicFolder", ...) from the
// resources, loaded once per process and kept; a null pixmap for a name that
// has no image, which is not kept.
QPixmap imageNamed(const QString &name);

} // namespace ImageAdditions
