#pragma once

#include <QString>
#include <QStringList>

// Stands in for the person in front of the screen: a test installs one with
// Panels::setAnswers() and the panels ask it instead of opening.
class PanelAnswers
{
public:
    enum class Chooser { SaveFile, OpenFile, Folder };

    virtual ~PanelAnswers() = default;

    // The text of the button pressed.
    virtual QString answer(const QString &title, const QString &text, const QStringList &buttons) = 0;
    // The chosen path; empty for "Cancel".
    virtual QString choose(Chooser chooser, const QString &title) = 0;
    virtual void beep() = 0;
};
