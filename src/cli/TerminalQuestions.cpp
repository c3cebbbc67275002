/*
 * Answers a restore's overwrite and PIN-code questions on the terminal, or with fixed answers when
 * nobody can reply. The constructor keeps the overwrite flag and an optional second PIN code, and
 * both ask methods consult these before the console. Each method records the paths it answered for
 * on its own.
 */
#include "TerminalQuestions.h"

#include "Console.h"
#include "platform/Localization.h"

TerminalQuestions::TerminalQuestions(Console &console, bool overwrite, const std::optional<QString> &otherPinCode)
    : m_console(console), m_overwrite(overwrite), m_otherPinCode(otherPinCode)
{
}

bool TerminalQuestions::askOverwrite(const QString &path)
{
    if (m_overwrite) {
        return true;
    }
    // Without a terminal the file is kept and its path is remembered for keptWithoutAsking.
    if (!m_console.isInteractive()) {
        m_keptWithoutAsking.append(path);
        return false;
    }
    // Off the progress line, which goes on below the answer.
    m_console.err() << '\n';
    const std::optional<QString> answer =
        m_console.ask(localized("%1: %2 [y/N] ").arg(title(), overwriteMessage(path)));
    // Only an answer starting with y or Y replaces the file; an empty line, other text or no
    // answer keeps it.
    return answer && answer->trimmed().startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
}

std::optional<QString> TerminalQuestions::askPinCode(const QString &path)
{
    if (m_otherPinCode) {
        // A second request for the same path gets none, so the other PIN code is tried once per
        // file.
        if (m_triedOtherPinCode.contains(path)) {
            return std::nullopt;
        }
        m_triedOtherPinCode.append(path);
        return m_otherPinCode;
    }
    if (!m_console.isInteractive()) {
        return std::nullopt;
    }
    m_console.err() << '\n';
    const std::optional<QString> pinCode =
        m_console.readSecret(localized("%1: %2 (empty to skip): ").arg(title(), pinCodeMessage(path)));
    if (!pinCode || pinCode->isEmpty()) {
        return std::nullopt;
    }
    return pinCode;
}
