#pragma once

#include <QObject>

// The explorer program: its only window is the explorer, and closing that
// window ends the program once the window's session has ended.
class ExplorerDelegate : public QObject
{
    Q_OBJECT

public:
    ExplorerDelegate();

    // The service's help page in the user's web browser.
    static void showHelp();

private:
    void windowWillClose();
};
