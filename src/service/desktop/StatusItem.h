#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

// The service's icon in the tray: a named status image, animated through six
// frames, ten a second, while a run goes. The tray protocol is Qt's
// (StatusNotifierItem where a desktop offers it, the older tray otherwise);
// with no tray the icon simply shows nowhere, and appears when a tray starts.
class StatusItem : public QObject
{
    Q_OBJECT

public:
    explicit StatusItem(QObject *parent = nullptr);

    QSystemTrayIcon &trayIcon() { return m_trayIcon; }

    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name);

    // One step of the animation: the next frame, and the step after it is
    // scheduled.
    void updateStatusItem();
    // Cancels the pending step.
    void stopAnimation();
    bool isAnimating() const { return m_animation.isActive(); }

Q_SIGNALS:
    void imageChanged(const QString &name);

private:
    QSystemTrayIcon m_trayIcon;
    QString m_imageName;
    QTimer m_animation;
};
