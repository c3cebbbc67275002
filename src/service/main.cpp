#include "BackupServiceDelegate.h"
#include "UnixSignalNotifier.h"

#include <QCoreApplication>

#include <csignal>
#include <cstring>

namespace {
// Also named in the systemd unit, which must not restart a second service.
constexpr int AlreadyRunningExitStatus = 3;
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvi Backup Service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));

    BackupServiceDelegate delegate;
    QString error;
    if (!delegate.registerConnection(&error)) {
        qCritical("%s", qUtf8Printable(error));
        return AlreadyRunningExitStatus;
    }

    UnixSignalNotifier signalNotifier({SIGTERM, SIGINT});
    QObject::connect(&signalNotifier, &UnixSignalNotifier::activated, &delegate, [&delegate](int signalNumber) {
        qInfo("SIG%s received: quitting", sigabbrev_np(signalNumber));
        delegate.terminate();
    });
    QObject::connect(&delegate, &BackupServiceDelegate::terminated, &application, &QCoreApplication::quit);

    delegate.awakeFromNib();
    return application.exec();
}
