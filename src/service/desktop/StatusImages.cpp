/*
 * Turns status image names into icons rendered from the SVG resources, picks the next animation
 * frame, and maps an ended run to success and to an image name.
 */
#include "StatusImages.h"

#include "engine/BackupRun.h"
#include "platform/Localization.h"
#include "tasks/Task.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace StatusImages {

QIcon image(const QString &name)
{
    // Kept per name for the process's lifetime; a name with no valid SVG caches an empty icon, so
    // its resource is not read again.
    static QHash<QString, QIcon> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd()) {
        return *found;
    }
    QSvgRenderer renderer(QStringLiteral(":/status/%1.svg").arg(name));
    QIcon icon;
    if (renderer.isValid()) {
        // Drawn at each size rather than scaled from one bitmap, so the
        // strokes stay sharp in a 16 px tray and on a dense screen.
        for (int size : {16, 20, 22, 24, 32, 44, 48, 64, 96, 128}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The renderer fills the whole pixmap, so each size is a full redraw of the artwork.
            renderer.render(&painter);
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    cache.insert(name, icon);
    return icon;
}

QString nextFrame(const QString &name)
{
    int frame = 0;
    if (name.startsWith(QLatin1String("Status"))) {
        // Not a number ("StatusOK") reads as 0.
        frame = name.mid(6).toInt();
    }
    // "Status3" gives 4; "Status6" gives 7, which wraps to 1; "ErrorStatus" does not start with
    // "Status", stays 0, and gives 1.
    frame += 1;
    if (frame > 6) {
        frame = 1;
    }
    return QStringLiteral("Status%1").arg(frame);
}

bool runSucceeded(int runState, const Task *task)
{
    // A Finished run counts as a success only when the task's state equals the localized "OK"
    // text.
    return runState == BackupRun::Finished && task->state() == localized("OK");
}

QString imageForEndedRun(int runState, const Task *task)
{
    switch (runState) {
    case BackupRun::Finished:
        return runSucceeded(runState, task) ? QStringLiteral("StatusOK") : QStringLiteral("ErrorStatus");
    case BackupRun::ConnectionFailed:
    case BackupRun::SavingKey:
    case BackupRun::StoppedAtStopTime:
        return QStringLiteral("ErrorStatus");
    default:
        return QStringLiteral("StatusKO");
    }
}

} // namespace StatusImages
