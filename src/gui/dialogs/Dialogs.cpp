/*
 * Answers dialogs either from queues filled by tests or by showing real Qt dialogs. The queues and
 * the record of shown texts are function-local statics, made on first use and shared by every
 * caller in the process. question and information take from the same answer queue, and both
 * choosers take from the same path queue, so a test must queue entries in the exact order the code
 * asks.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

std::deque<Dialogs::Answer> &Dialogs::answers()
{
    static std::deque<Answer> queue;
    return queue;
}

std::deque<QString> &Dialogs::paths()
{
    static std::deque<QString> queue;
    return queue;
}

QStringList &Dialogs::shownTexts()
{
    static QStringList texts;
    return texts;
}

void Dialogs::setNextAnswer(Answer answer)
{
    answers().push_back(answer);
}

void Dialogs::setNextPath(const QString &path)
{
    paths().push_back(path);
}

std::optional<QString> Dialogs::takePath()
{
    if (paths().empty()) {
        return std::nullopt;
    }
    const QString path = paths().front();
    paths().pop_front();
    return path;
}

bool Dialogs::question(QWidget *parent, const QString &title, const QString &text, const QString &defaultButton,
                       const QString &otherButton)
{
    // Recorded before answering, so tests see the text whether or not a box opened.
    shownTexts().append(text);
    if (!answers().empty()) {
        const Answer answer = answers().front();
        answers().pop_front();
        // Answer::Other gives false.
        return answer == Answer::Default;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton *defaultChoice = box.addButton(defaultButton, QMessageBox::AcceptRole);
    box.addButton(otherButton, QMessageBox::RejectRole);
    box.setDefaultButton(defaultChoice);
    box.exec();
    // Any way of closing the box other than the default button gives false.
    return box.clickedButton() == defaultChoice;
}

void Dialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    shownTexts().append(text);
    if (!answers().empty()) {
        // The answer is used up even though its value does not matter, keeping the queue in step
        // with the calls.
        answers().pop_front();
        return;
    }
    QMessageBox::information(parent, title, text);
}

QString Dialogs::chooseFolder(QWidget *parent, const QString &title, const QString &start)
{
    if (const std::optional<QString> path = takePath()) {
        // A queued empty path is returned as it is, which callers take as a cancel.
        return *path;
    }
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QString Dialogs::chooseFile(QWidget *parent, const QString &title, const QString &start)
{
    if (const std::optional<QString> path = takePath()) {
        return *path;
    }
    return QFileDialog::getOpenFileName(parent, title, start);
}
