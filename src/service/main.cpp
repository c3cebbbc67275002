#include "BackupServiceDelegate.h"
#include "ServiceLog.h"
#include "UnixSignalNotifier.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// Also named in the systemd unit, which must not restart a second service.
constexpr int AlreadyRunningExitStatus = 3;

bool verbose = false;

// The user's journal gets the service's own lines, warnings and failures;
// the core's line for every listing and transfer only with --verbose.
void printMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool informational = type == QtInfoMsg || type == QtDebugMsg;
    if (verbose || !informational || qstrcmp(context.category, serviceLog().categoryName()) == 0) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvi Backup Service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    verbose = QCoreApplication::arguments().contains(QStringLiteral("--verbose"));
    qInstallMessageHandler(printMessage);

    BackupServiceDelegate delegate;
    QString error;
    if (!delegate.registerConnection(&error)) {
        qCritical("%s", qUtf8Printable(error));
        return AlreadyRunningExitStatus;
    }

    UnixSignalNotifier signalNotifier({SIGTERM, SIGINT});
    QObject::connect(&signalNotifier, &UnixSignalNotifier::activated, &delegate, [&delegate](int signalNumber) {
        qCInfo(serviceLog, "SIG%s received: quitting", sigabbrev_np(signalNumber));
        delegate.terminate();
    });
    QObject::connect(&delegate, &BackupServiceDelegate::terminated, &application, &QCoreApplication::quit);

    delegate.awakeFromNib();
    const int status = application.exec();
    // The run's network objects let go on the way out go now, before the
    // program's statics do.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
