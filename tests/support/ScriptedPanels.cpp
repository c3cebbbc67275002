/*
 * The constructor installs this object as the answerer for Panels and the destructor uninstalls
 * it, so scripts apply only while it lives; every call records what was asked before consuming its
 * queue.
 */
#include "ScriptedPanels.h"

#include "dialogs/Panels.h"

ScriptedPanels::ScriptedPanels()
{
    Panels::setAnswers(this);
}

ScriptedPanels::~ScriptedPanels()
{
    Panels::setAnswers(nullptr);
}

QString ScriptedPanels::answer(const QString &title, const QString &text, const QStringList &buttons)
{
    questions.append({title, text, buttons});
    return answers.isEmpty() ? buttons.value(0) : answers.takeFirst();
}

QString ScriptedPanels::choose(Chooser, const QString &title)
{
    chooserTitles.append(title);
    return choices.isEmpty() ? QString() : choices.takeFirst();
}

QStringList ScriptedPanels::texts() const
{
    QStringList result;
    for (const Question &question : questions) {
        result.append(question.text);
    }
    return result;
}
