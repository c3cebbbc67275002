#include "PreferencePane.h"
#include "platform/ApplicationAdditions.h"

#include <QApplication>

int main(int argc, char **argv)
{
    ApplicationAdditions::returnLargeBuffersToSystem();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvi Backup"));
    QApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvi-backup"));

    PreferencePane pane;
    pane.willSelect();
    pane.show();
    return application.exec();
}
