#pragma once

#include <QString>
#include <QStringList>

class PanelAnswers;
class QWidget;

// Every alert, message, file chooser and beep of the desktop programs goes
// through here, so that tests answer them (see PanelAnswers): with answers
// installed nothing is shown at all.
namespace Panels {

// Shows the text with its buttons, the first one the default; returns the
// text of the button pressed ("Cancel" when the panel is closed otherwise,
// if it has one).
QString runAlert(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons);
// A piece of news with an "OK" button (answered like an alert).
void showMessage(QWidget *parent, const QString &title, const QString &text);

// A save panel that asks for a file ending in .suffix, opened in directory
// with the proposed name; empty when cancelled.
QString saveFile(QWidget *parent, const QString &title, const QString &directory, const QString &proposedName,
                 const QString &suffix);
// An open panel for files ending in .suffix (any file without a suffix);
// empty when cancelled.
QString openFile(QWidget *parent, const QString &title, const QString &directory, const QString &suffix);
// A folder chooser; empty when cancelled.
QString chooseFolder(QWidget *parent, const QString &title, const QString &directory);

// The system beep of a refused action.
void beep();

// Not owned; none puts the real panels back.
void setAnswers(PanelAnswers *answers);

} // namespace Panels
