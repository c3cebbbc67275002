/*
 * Routes every alert, chooser and beep through one optional PanelAnswers object held in a
 * file-local pointer. When it is set, each call asks it and shows nothing; otherwise a real
 * QMessageBox, QFileDialog or system beep is used. alert is the common path of runAlert and
 * showMessage, and maps the pressed button back to its text.
 */
#include "Panels.h"

#include "PanelAnswers.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace Panels {

namespace {

// Shared by every call in the process; whoever installs it must keep it alive until it is
// replaced.
PanelAnswers *answers = nullptr;

QString alert(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
              const QStringList &buttons)
{
    if (answers) {
        return answers->answer(title, text, buttons);
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon);
    const QString cancel = localized("Cancel");
    QList<QAbstractButton *> added;
    for (const QString &button : buttons) {
        // A button whose text equals the localized "Cancel" gets the reject role; every other
        // button gets the accept role.
        added.append(box.addButton(button, button == cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!added.isEmpty()) {
        // addButton with a text returns a QPushButton, so the cast holds; the first button becomes
        // the default.
        box.setDefaultButton(static_cast<QPushButton *>(added.first()));
    }
    box.exec();
    // Indexes in added match those in buttons, since one button was added per text, in order.
    const qsizetype pressed = added.indexOf(box.clickedButton());
    if (pressed >= 0) {
        return buttons.at(pressed);
    }
    // When no listed button was pressed, the result is "Cancel" if one was offered, otherwise the
    // first button, or an empty string when there were no buttons.
    return buttons.contains(cancel) ? cancel : buttons.value(0);
}

} // namespace

QString runAlert(QWidget *parent, const QString &title, const QString &text, const QStringList &buttons)
{
    // Several buttons make a warning, a single one an error.
    return alert(parent, buttons.size() > 1 ? QMessageBox::Warning : QMessageBox::Critical, title, text, buttons);
}

void showMessage(QWidget *parent, const QString &title, const QString &text)
{
    alert(parent, QMessageBox::Information, title, text, {localized("OK")});
}

QString saveFile(QWidget *parent, const QString &title, const QString &directory, const QString &proposedName,
                 const QString &suffix)
{
    if (answers) {
        return answers->choose(PanelAnswers::Chooser::SaveFile, title);
    }
    QFileDialog dialog(parent, title, directory);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("*.") + suffix);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(proposedName);
    // Only the first selected file is returned; a cancel gives an empty string.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString openFile(QWidget *parent, const QString &title, const QString &directory, const QString &suffix)
{
    if (answers) {
        return answers->choose(PanelAnswers::Chooser::OpenFile, title);
    }
    // An empty suffix sets no filter, so any file can be chosen.
    return QFileDialog::getOpenFileName(parent, title, directory,
                                        suffix.isEmpty() ? QString() : QStringLiteral("*.") + suffix);
}

QString chooseFolder(QWidget *parent, const QString &title, const QString &directory)
{
    if (answers) {
        return answers->choose(PanelAnswers::Chooser::Folder, title);
    }
    return QFileDialog::getExistingDirectory(parent, title, directory);
}

void beep()
{
    if (answers) {
        answers->beep();
        return;
    }
    QApplication::beep();
}

void setAnswers(PanelAnswers *newAnswers)
{
    answers = newAnswers;
}

} // namespace Panels
