#pragma once

#include "storage/TransferQuestions.h"

#include <QStringList>

class Console;

// The questions of a restore, put on the terminal; without one (a script, a
// pipe) they get fixed answers: an existing file is replaced only when the
// user said so beforehand, and a download the PIN code cannot open is given
// up.
class TerminalQuestions : public TransferQuestions
{
public:
    TerminalQuestions(Console &console, bool overwrite);

    bool askOverwrite(const QString &path) override;
    std::optional<QString> askPinCode(const QString &path) override;

    // The existing files kept by the fixed answer, which the session counts
    // as restored although nobody chose to keep them.
    const QStringList &keptWithoutAsking() const { return m_keptWithoutAsking; }

private:
    Console &m_console;
    bool m_overwrite;
    QStringList m_keptWithoutAsking;
};
