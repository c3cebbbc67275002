#include "ExplorerDelegate.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvi Explorer"));
    QApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    ExplorerDelegate delegate(QApplication::arguments());
    return QApplication::exec();
}
