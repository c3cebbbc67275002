#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class QWidget;

// Every question, message and chooser the desktop programs show goes through
// here, so tests can answer them: an answer set beforehand is taken instead of
// showing anything, and what would have been shown is remembered.
class Dialogs
{
public:
    enum class Answer { Default, Other };

    // A question with two buttons; true when the default button was chosen.
    static bool question(QWidget *parent, const QString &title, const QString &text, const QString &defaultButton,
                         const QString &otherButton);
    static void information(QWidget *parent, const QString &title, const QString &text);
    // A folder or a file chosen by the user; none when cancelled.
    static QString chooseFolder(QWidget *parent, const QString &title, const QString &start);
    static QString chooseFile(QWidget *parent, const QString &title, const QString &start);

    // The seam for tests: the next questions are answered, and the next
    // choosers give these paths (an empty one cancels), in order.
    static void setNextAnswer(Answer answer);
    static void setNextPath(const QString &path);
    // The texts of the questions and messages shown (or answered) so far.
    static QStringList &shownTexts();

private:
    static std::deque<Answer> &answers();
    static std::deque<QString> &paths();
    static std::optional<QString> takePath();
};
