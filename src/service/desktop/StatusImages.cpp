#include "StatusImages.h"

#include "platform/Localization.h"
#include "tasks/Task.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace StatusImages {

namespace {

// Run states of an ended run.
constexpr int ConnectionFailed = 2;
constexpr int SavingKey = 3;
constexpr int StoppedAtStopTime = 10;
constexpr int Finished = 11;

} // namespace

QIcon image(const QString &name)
{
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
    frame += 1;
    if (frame > 6) {
        frame = 1;
    }
    return QStringLiteral("Status%1").arg(frame);
}

bool runSucceeded(const Task *task)
{
    return task->connectionState() == Finished && task->state() == localized("OK");
}

QString imageForEndedRun(const Task *task)
{
    switch (task->connectionState()) {
    case Finished:
        return runSucceeded(task) ? QStringLiteral("StatusOK") : QStringLiteral("ErrorStatus");
    case ConnectionFailed:
    case SavingKey:
    case StoppedAtStopTime:
        return QStringLiteral("ErrorStatus");
    default:
        return QStringLiteral("StatusKO");
    }
}

} // namespace StatusImages
