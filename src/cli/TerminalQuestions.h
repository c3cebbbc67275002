#pragma once

#include "storage/TransferQuestions.h"

#include <QStringList>

class Console;

// The questions of a restore, put on the terminal; without one (a script, a
// pipe) they get fixed answers: an existing file is replaced only when the
// user said so beforehand, and a download the PIN code cannot open is tried
// once with the other PIN code given beforehand, if any, and given up.
class TerminalQuestions : public TransferQuestions
{
public:
    TerminalQuestions(Console &console, bool overwrite, const std::optional<QString> &otherPinCode = std::nullopt);

    bool askOverwrite(const QString &path) override;
    std::optional<QString> askPinCode(const QString &path) override;

    // The existing files kept by the fixed answer, which the session counts
    // as restored although nobody chose to keep them.
    const QStringList &keptWithoutAsking() const { return m_keptWithoutAsking; }

private:
    Console &m_console;
    bool m_overwrite;
    std::optional<QString> m_otherPinCode;
    // The files the other PIN code was tried on already.
    QStringList m_triedOtherPinCode;
    QStringList m_keptWithoutAsking;
};
