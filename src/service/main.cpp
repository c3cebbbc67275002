#include "BackupServiceDelegate.h"
#include "ServiceLog.h"
#include "UpdateCheck.h"
#include "desktop/ServiceDesktop.h"
#include "power/PowerManager.h"
#include "platform/ApplicationAdditions.h"
#include "platform/PendingWork.h"
#include "platform/UnixSignalNotifier.h"
#include "preferences/PreferencesManager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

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

// A display to show windows on: an X or Wayland session, or a platform the
// caller chose (offscreen in the tests).
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool isHeadlessAsked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            return true;
        }
    }
    return false;
}

// A display that cannot be reached (a stale DISPLAY in a user unit) must not
// end the service: the offscreen platform takes over, without a status icon.
void fallBackToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM",
                qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen");
    }
}

} // namespace

int main(int argc, char **argv)
{
    ApplicationAdditions::returnLargeBuffersToSystem();
    ApplicationAdditions::keepCryptoStateUntilExit();
    const bool headlessAsked = isHeadlessAsked(argc, argv);
    const bool headless = headlessAsked || !hasDisplay();
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!headless) {
        fallBackToOffscreen();
    }
    const std::unique_ptr<QCoreApplication> application =
        headless ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvi Backup Service"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    verbose = QCoreApplication::arguments().contains(QStringLiteral("--verbose"));
    qInstallMessageHandler(printMessage);

    int status = 0;
    {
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
        QObject::connect(&delegate, &BackupServiceDelegate::terminated, application.get(), &QCoreApplication::quit);

        PowerManager power(delegate, QDBusConnection::systemBus());
        UpdateCheck updateCheck(QStringLiteral(NORVI_VERSION));
        std::unique_ptr<ServiceDesktop> desktop;
        if (headless) {
            std::fputs(headlessAsked ? "norvi Backup Service runs without a status icon (--headless)\n"
                                     : "norvi Backup Service runs without a status icon (no display)\n",
                       stderr);
        } else if (!platformChosen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
            std::fputs("norvi Backup Service runs without a status icon (the display cannot be reached)\n", stderr);
        } else {
            // A tray that starts later still gets the icon.
            if (!QSystemTrayIcon::isSystemTrayAvailable()) {
                std::fputs("norvi Backup Service runs without a status icon (no system tray)\n", stderr);
            }
            QApplication::setQuitOnLastWindowClosed(false);
            desktop = std::make_unique<ServiceDesktop>(delegate, &power);
            desktop->showUpdates(updateCheck);
        }
        if (PreferencesManager::sharedManager().checkUpdate()) {
            updateCheck.checkForUpdatesInBackground();
        }

        delegate.awakeFromNib();
        status = application->exec();
    }
    // What the service's objects let go of on their way out (a run's session,
    // an update check's request, their threads) ends now, before the
    // program's statics go.
    PendingWork::waitUntilNoneLeft();
    return status;
}
