/*
 * Replaces Qt's message handler with one that appends each message to a mutex-guarded list shared
 * by every instance; the destructor restores the saved handler, and both construction and
 * destruction clear the list.
 */
#include "SystemLogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex capturedMutex;
QStringList captured;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&capturedMutex);
    captured.append(message);
}

} // namespace

SystemLogCapture::SystemLogCapture() : m_previousHandler(qInstallMessageHandler(capture))
{
    clear();
}

SystemLogCapture::~SystemLogCapture()
{
    qInstallMessageHandler(m_previousHandler);
    clear();
}

QStringList SystemLogCapture::lines() const
{
    QMutexLocker locker(&capturedMutex);
    return captured;
}

void SystemLogCapture::clear()
{
    QMutexLocker locker(&capturedMutex);
    captured.clear();
}
