#include "ExplorerDelegate.h"

#include "explorer/Explorer.h"
#include "platform/ApplicationAdditions.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    ApplicationAdditions::returnLargeBuffersToSystem();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvi Explorer"));
    QApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Browses the files stored on the account."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption selectOption(QStringLiteral("select"),
                                          QStringLiteral("Opens the folders to a stored item and selects it "
                                                         "(a path as 'norvi ls' shows it)."),
                                          QStringLiteral("PATH"));
    parser.addOption(selectOption);
    parser.process(app);
    ExplorerDelegate delegate;
    if (parser.isSet(selectOption)) {
        Explorer::sharedExplorer().revealPath(parser.value(selectOption));
    }
    return QApplication::exec();
}
