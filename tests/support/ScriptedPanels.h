#pragma once

#include "dialogs/PanelAnswers.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers the panels of the window under test from a script and records what
// they asked, so that no test ever waits for a person. Installed for its
// lifetime.
class ScriptedPanels : public PanelAnswers
{
public:
    struct Question {
        QString title;
        QString text;
        QStringList buttons;
    };

    ScriptedPanels();
    ~ScriptedPanels() override;

    // The next alerts are answered with these buttons, in order; an alert
    // without a scripted answer gets its first (default) button.
    QStringList answers;
    // The next choosers return these paths, in order; then "Cancel" (empty).
    QStringList choices;

    QList<Question> questions;
    QStringList chooserTitles;
    int beeps = 0;

    // The texts of the alerts and messages so far, in order.
    QStringList texts() const;

    QString answer(const QString &title, const QString &text, const QStringList &buttons) override;
    QString choose(Chooser chooser, const QString &title) override;
    void beep() override { ++beeps; }
};
