#include "PreferencePane.h"
#include "platform/ApplicationAdditions.h"
#include "platform/PendingWork.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ApplicationAdditions::returnLargeBuffersToSystem();
    ApplicationAdditions::keepCryptoStateUntilExit();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvi Backup"));
    QApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvi-backup"));

    int status = 0;
    {
        PreferencePane pane;
        pane.willSelect();
        pane.show();
        status = application.exec();
    }
    // What the window let go of (a connection test, its threads) ends before
    // the program does.
    PendingWork::waitUntilNoneLeft();
    return status;
}
