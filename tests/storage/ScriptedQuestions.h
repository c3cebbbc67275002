#pragma once

#include "storage/TransferQuestions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Answers a restore's questions from a script and remembers what was asked.
class ScriptedQuestions : public TransferQuestions
{
public:
    // Taken in order; a question with no answer left gets "Cancel".
    QList<bool> overwriteAnswers;
    QList<std::optional<QString>> pinCodeAnswers;
    // "overwrite <path>" or "pinCode <path>", in order.
    QStringList asked;
    bool offMainThread = false;

    bool askOverwrite(const QString &path) override;
    std::optional<QString> askPinCode(const QString &path) override;

private:
    void note(const QString &question);
};
