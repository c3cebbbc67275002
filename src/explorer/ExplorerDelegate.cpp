#include "ExplorerDelegate.h"

#include "ApplicationMenuAdditions.h"
#include "explorer/Explorer.h"
#include "platform/Localization.h"
#include "platform/ServiceConfiguration.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>

namespace {

// How long a closing session may take before the program ends anyway; the
// session forces its disconnection well before.
constexpr int SessionEndLimitMilliseconds = 5000;

} // namespace

ExplorerDelegate::ExplorerDelegate()
{
    Explorer &explorer = Explorer::sharedExplorer();
    QMenuBar *menuBar = explorer.menuBar();
    QMenu *fileMenu = menuBar->addMenu(localized("&File"));
    QAction *quit = fileMenu->addAction(localized("Quit {Explorer}"), &explorer, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu *helpMenu = menuBar->addMenu(localized("&Help"));
    helpMenu->addAction(localized("{Explorer} Help"), this, &ExplorerDelegate::showHelp);
    ApplicationAdditions::updateMenu(menuBar);

    connect(&explorer, &Explorer::windowWillClose, this, &ExplorerDelegate::windowWillClose);
    explorer.showWindow();
}

void ExplorerDelegate::showHelp()
{
    QDesktopServices::openUrl(ServiceConfiguration::endpointURL(QStringLiteral("/help/explorer")));
}

void ExplorerDelegate::windowWillClose()
{
    Explorer &explorer = Explorer::sharedExplorer();
    if (!explorer.connection()) {
        QCoreApplication::quit();
        return;
    }
    connect(&explorer, &Explorer::sessionDidEnd, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QTimer::singleShot(SessionEndLimitMilliseconds, qApp, &QCoreApplication::quit);
}
