#pragma once

#include <QObject>
#include <QStringList>

// The explorer program: its only window is the explorer, and closing that
// window ends the program once the window's session has ended.
class ExplorerDelegate : public QObject
{
    Q_OBJECT

public:
    // Shows the window, as the program's arguments say (the program's name
    // first): "--select PATH" opens the folders down to a stored item and
    // selects it. "--help" and "--version" print and end the program.
    explicit ExplorerDelegate(const QStringList &arguments);

    // The service's help page in the user's web browser.
    static void showHelp();

private:
    void windowWillClose();
};
