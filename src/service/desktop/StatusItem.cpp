/*
 * Holds the tray icon and its current image name. The single-shot timer calls updateStatusItem,
 * which advances the frame and restarts the timer, so the animation continues until stopAnimation.
 */
#include "StatusItem.h"

#include "StatusImages.h"

#include "platform/Timers.h"

StatusItem::StatusItem(QObject *parent) : QObject(parent)
{
    m_animation.setSingleShot(true);
    connect(&m_animation, &QTimer::timeout, this, &StatusItem::updateStatusItem);
    m_trayIcon.setToolTip(QStringLiteral("norvi Backup Service"));
    setImageName(QStringLiteral("Status1"));
}

void StatusItem::setImageName(const QString &name)
{
    // An equal name changes nothing and emits no imageChanged.
    if (name == m_imageName) {
        return;
    }
    m_imageName = name;
    m_trayIcon.setIcon(StatusImages::image(name));
    Q_EMIT imageChanged(name);
}

void StatusItem::updateStatusItem()
{
    setImageName(StatusImages::nextFrame(m_imageName));
    m_animation.start(Timers::interval(Timers::StatusAnimationStep));
}

void StatusItem::stopAnimation()
{
    m_animation.stop();
}
