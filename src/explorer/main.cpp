/*
 * Starts the explorer program: process-wide settings are made before QApplication exists, quitting
 * is left to the delegate rather than to the last window closing, and the exit waits for pending
 * work.
 */
#include "ExplorerDelegate.h"

#include "platform/ApplicationAdditions.h"
#include "platform/PendingWork.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ApplicationAdditions::returnLargeBuffersToSystem();
    ApplicationAdditions::keepCryptoStateUntilExit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvi Explorer"));
    QApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    int status = 0;
    {
        // Scoped so the delegate is destroyed before the wait below.
        ExplorerDelegate delegate(QApplication::arguments());
        status = QApplication::exec();
    }
    // The closed window's session, and its threads, end before the program does.
    PendingWork::waitUntilNoneLeft();
    return status;
}
