#include "ProgressDisplay.h"

#include "Console.h"
#include "engine/RunProgress.h"
#include "engine/TaskRunner.h"
#include "platform/Localization.h"
#include "platform/StringAdditionsSizes.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Plain lines are written at most this often (milliseconds).
constexpr qint64 PlainLineInterval = 1000;

int terminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

ProgressDisplay::ProgressDisplay(Console &console)
    : m_console(console), m_redraw(console.errorOutputIsTerminal()), m_width(m_redraw ? terminalWidth() : 0)
{
    m_pendingLine.setSingleShot(true);
    connect(&m_pendingLine, &QTimer::timeout, this, &ProgressDisplay::writePlainLine);
}

void ProgressDisplay::follow(TaskRunner &runner)
{
    connect(&runner, &TaskRunner::progressChanged, this,
            [this](const RunProgress &progress) { show(textOf(progress), float(progress.fraction * 100.0)); });
}

QString ProgressDisplay::textOf(const RunProgress &progress)
{
    if (progress.action.isEmpty() || progress.currentFileBytes == 0) {
        return progress.action;
    }
    QString text = localized("%1 (%2 of %3)")
                       .arg(progress.action, StringAdditions::byteSizeWithULongLong(progress.currentFileBytesDone),
                            StringAdditions::byteSizeWithULongLong(progress.currentFileBytes));
    if (progress.bytesPerSecond > 0) {
        text += QStringLiteral(", %1/s").arg(StringAdditions::byteSizeWithULongLong(quint64(progress.bytesPerSecond)));
    }
    if (progress.secondsLeft >= 0) {
        text += QStringLiteral(", ") +
                localized("%1 left").arg(StringAdditions::durationWithTimeInterval(double(progress.secondsLeft)));
    }
    return text;
}

void ProgressDisplay::show(const QString &action, float progress)
{
    // Nothing to show before the run says what it does.
    if (action.isEmpty()) {
        return;
    }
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
    // A line at most a second; the latest one still comes when the run
    // then stays where it is.
    if (!m_sinceLastLine.isValid() || m_sinceLastLine.elapsed() >= PlainLineInterval) {
        writePlainLine();
    } else if (!m_pendingLine.isActive()) {
        m_pendingLine.start(int(PlainLineInterval - m_sinceLastLine.elapsed()));
    }
}

void ProgressDisplay::writePlainLine()
{
    m_pendingLine.stop();
    if (m_line.isEmpty() || m_line == m_shown) {
        return;
    }
    m_console.err() << m_line << Qt::endl;
    m_shown = m_line;
    m_sinceLastLine.start();
}

void ProgressDisplay::message(const QString &text)
{
    if (m_redraw && !m_shown.isEmpty()) {
        m_console.err() << "\r\033[K" << text << '\n' << m_shown.left(m_width - 1);
        m_console.err().flush();
        return;
    }
    m_console.err() << text << Qt::endl;
}

void ProgressDisplay::finish()
{
    m_pendingLine.stop();
    if (m_redraw && !m_shown.isEmpty()) {
        m_console.err() << "\r\033[K" << m_line.left(m_width - 1) << Qt::endl;
    } else if (!m_line.isEmpty() && m_line != m_shown) {
        m_console.err() << m_line << Qt::endl;
    }
    m_shown.clear();
    m_line.clear();
}
