/*
 * Sets up the explorer program around the shared Explorer window. It parses the command line, adds
 * a File and a Help menu whose titles get the program names written in, and shows the window,
 * optionally revealing one stored item. Ending is deferred: closing the window quits at once when
 * no session is open, and otherwise waits for the session's end, with a timer as the upper bound.
 */
#include "ExplorerDelegate.h"

#include "ApplicationMenuAdditions.h"
#include "explorer/Explorer.h"
#include "platform/Localization.h"
#include "platform/ServiceConfiguration.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>

namespace {

// How long a closing session may take before the program ends anyway; the
// session forces its disconnection well before.
constexpr int SessionEndLimitMilliseconds = 5000;

} // namespace

ExplorerDelegate::ExplorerDelegate(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Browses the files stored on the account."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption selectOption(QStringLiteral("select"),
                                          QStringLiteral("Opens the folders to a stored item and selects it "
                                                         "(a path as 'norvi ls' shows it)."),
                                          QStringLiteral("PATH"));
    parser.addOption(selectOption);
    // process() itself handles --help, --version and unknown options by printing and exiting,
    // before any window is built.
    parser.process(arguments);

    Explorer &explorer = Explorer::sharedExplorer();
    QMenuBar *menuBar = explorer.menuBar();
    QMenu *fileMenu = menuBar->addMenu(localized("&File"));
    QAction *quit = fileMenu->addAction(localized("Quit {Explorer}"), &explorer, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu *helpMenu = menuBar->addMenu(localized("&Help"));
    helpMenu->addAction(localized("{Explorer} Help"), this, &ExplorerDelegate::showHelp);
    // Called after every item has been added, so all the {Explorer} placeholders in the menus are
    // replaced, submenus included.
    ApplicationAdditions::updateMenu(menuBar);

    connect(&explorer, &Explorer::windowWillClose, this, &ExplorerDelegate::windowWillClose);
    explorer.showWindow();
    // Asked after showWindow has started connecting; while the first listing is pending,
    // revealPath only remembers the path.
    if (parser.isSet(selectOption)) {
        explorer.revealPath(parser.value(selectOption));
    }
}

void ExplorerDelegate::showHelp()
{
    QDesktopServices::openUrl(ServiceConfiguration::endpointURL(QStringLiteral("/help/explorer")));
}

void ExplorerDelegate::windowWillClose()
{
    Explorer &explorer = Explorer::sharedExplorer();
    // Without a session there is nothing to wait for.
    if (!explorer.connection()) {
        QCoreApplication::quit();
        return;
    }
    // Queued, so the quit comes after the Explorer has finished emitting sessionDidEnd.
    connect(&explorer, &Explorer::sessionDidEnd, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // Whichever comes first, the session's end or this limit, ends the event loop.
    QTimer::singleShot(SessionEndLimitMilliseconds, qApp, &QCoreApplication::quit);
}
