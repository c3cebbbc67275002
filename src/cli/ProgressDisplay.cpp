/*
 * Shows the progress of a BackupRun on standard error. follow connects the run's action and
 * progress signals to show, which formats "[ NN%] action" into m_line. On a terminal, show
 * rewrites one line in place with a carriage return and an erase-line sequence. Elsewhere it
 * writes a new line only on an action change, and no more often than PlainLineInterval. m_shown
 * holds the text last put on screen; message and finish use it to redraw or close the progress
 * line.
 */
#include "ProgressDisplay.h"

#include "Console.h"
#include "engine/BackupRun.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Plain lines are written at most this often (milliseconds).
constexpr qint64 PlainLineInterval = 1000;

// Asks for the window size of standard error; when ioctl fails or reports 10 columns or fewer, it
// falls back to 80.
int terminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

// m_width stays 0 when not redrawing, and it is read only in the redraw branches.
ProgressDisplay::ProgressDisplay(Console &console)
    : m_console(console), m_redraw(console.errorOutputIsTerminal()), m_width(m_redraw ? terminalWidth() : 0)
{
}

void ProgressDisplay::follow(BackupRun &run)
{
    const auto update = [this, &run] { show(run.action(), run.progress()); };
    connect(&run, &BackupRun::actionChanged, this, update);
    connect(&run, &BackupRun::progressChanged, this, update);
}

void ProgressDisplay::show(const QString &action, float progress)
{
    // Nothing to show before the run says what it does.
    if (action.isEmpty()) {
        return;
    }
    const bool actionChanged = action != m_action;
    m_action = action;
    // int() truncates and the field is padded to 3 characters, so 42.7 gives "[ 42%] " before the
    // action.
    m_line = QStringLiteral("[%1%] %2").arg(int(progress), 3).arg(action);
    if (m_line == m_shown) {
        return;
    }
    if (m_redraw) {
        // Cut to the terminal's width: a wrapped line could not be redrawn in place.
        m_console.err() << "\r\033[K" << m_line.left(m_width - 1);
        m_console.err().flush();
        m_shown = m_line;
        return;
    }
    // Only action changes count here. The first line prints at once because the timer starts
    // invalid, and a change within 1000 ms of the last printed line is not written.
    if (actionChanged && (!m_sinceLastLine.isValid() || m_sinceLastLine.elapsed() >= PlainLineInterval)) {
        m_console.err() << m_line << Qt::endl;
        m_shown = m_line;
        m_sinceLastLine.start();
    }
}

void ProgressDisplay::message(const QString &text)
{
    if (m_redraw && !m_shown.isEmpty()) {
        // Erases the progress line, writes the message on its own line, then redraws the last
        // shown progress below it.
        m_console.err() << "\r\033[K" << text << '\n' << m_shown.left(m_width - 1);
        m_console.err().flush();
        return;
    }
    m_console.err() << text << Qt::endl;
}

void ProgressDisplay::finish()
{
    if (m_redraw && !m_shown.isEmpty()) {
        // On a terminal, the newest m_line is rewritten and ended with a newline; in plain mode
        // the last state is printed only if throttling held it back.
        m_console.err() << "\r\033[K" << m_line.left(m_width - 1) << Qt::endl;
    } else if (!m_line.isEmpty() && m_line != m_shown) {
        m_console.err() << m_line << Qt::endl;
    }
    // m_action is kept, while these two are emptied, so a later message prints plainly instead of
    // redrawing a finished line.
    m_shown.clear();
    m_line.clear();
}
