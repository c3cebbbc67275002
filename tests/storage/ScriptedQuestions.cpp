/*
 * Answers each question from the front of its answer list and logs it, with a sticky flag set once
 * any question arrives off the main thread.
 */
#include "ScriptedQuestions.h"

#include <QCoreApplication>
#include <QThread>

void ScriptedQuestions::note(const QString &question)
{
    offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    asked.append(question);
}

bool ScriptedQuestions::askOverwrite(const QString &path)
{
    note(QStringLiteral("overwrite ") + path);
    // An exhausted list answers false rather than failing.
    return !overwriteAnswers.isEmpty() && overwriteAnswers.takeFirst();
}

std::optional<QString> ScriptedQuestions::askPinCode(const QString &path)
{
    note(QStringLiteral("pinCode ") + path);
    return pinCodeAnswers.isEmpty() ? std::nullopt : pinCodeAnswers.takeFirst();
}
