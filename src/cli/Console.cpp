/*
 * Wraps the standard streams, or devices given by tests, in QTextStreams; error and warning put
 * the program's name first on standard error. Input is read byte by byte in readLine. ask and
 * readSecret show their prompt on standard error so that standard output carries only results.
 * readSecret turns terminal echo off only for the length of one read, through EchoOff's
 * constructor and destructor.
 */
#include "Console.h"

#include <QIODevice>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Turns the echo of a terminal off for as long as it lives.
class EchoOff
{
public:
    explicit EchoOff(int descriptor) : m_descriptor(descriptor)
    {
        // When the descriptor is not a terminal, tcgetattr fails and nothing changes. m_active
        // stays false, so the destructor restores nothing.
        if (tcgetattr(m_descriptor, &m_saved) != 0) {
            return;
        }
        termios silent = m_saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH drops input that was typed but not yet read before the new settings apply.
        m_active = tcsetattr(m_descriptor, TCSAFLUSH, &silent) == 0;
    }
    ~EchoOff()
    {
        if (m_active) {
            tcsetattr(m_descriptor, TCSAFLUSH, &m_saved);
        }
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_descriptor;
    termios m_saved{};
    bool m_active = false;
};

} // namespace

Console::Console()
    : m_input(&m_inputFile), m_interactive(isatty(STDIN_FILENO) && isatty(STDERR_FILENO)),
      m_errorIsTerminal(isatty(STDERR_FILENO)), m_inputIsTerminal(isatty(STDIN_FILENO))
{
    // Unbuffered input means a read takes no more bytes than it asks for, and unbuffered standard
    // error shows messages at once. Standard output is buffered and flushed where needed.
    m_inputFile.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_outputFile.open(stdout, QIODevice::WriteOnly);
    m_errorFile.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_out.setDevice(&m_outputFile);
    m_err.setDevice(&m_errorFile);
}

// Both terminal flags are false here, so readSecret never touches echo on these devices.
Console::Console(QIODevice *input, QIODevice *output, QIODevice *errorOutput, bool interactive)
    : m_input(input), m_out(output), m_err(errorOutput), m_interactive(interactive), m_errorIsTerminal(false),
      m_inputIsTerminal(false)
{
}

void Console::error(const QString &sentence)
{
    m_err << "norvi: " << sentence << Qt::endl;
}

void Console::warning(const QString &sentence)
{
    m_err << "norvi: warning: " << sentence << Qt::endl;
}

std::optional<QString> Console::readLine()
{
    // Both streams are flushed first so that pending results and the prompt are visible before the
    // read waits.
    m_out.flush();
    m_err.flush();
    QByteArray line;
    bool ended = false;
    char c = 0;
    // Byte by byte, so that nothing after the line is taken from the input
    // before it is needed.
    while (m_input->getChar(&c)) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line.append(c);
    }
    // End of input with nothing read gives none. A last line without '\n' is still returned, and a
    // bare "\n" gives an empty string.
    if (line.isEmpty() && !ended) {
        return std::nullopt;
    }
    // Windows line ends: "abc\r\n" gives "abc".
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

std::optional<QString> Console::readSecret(const QString &prompt)
{
    // A script piping the secret in needs no prompt.
    if (!m_inputIsTerminal) {
        return readLine();
    }
    m_err << prompt;
    m_err.flush();
    std::optional<QString> secret;
    {
        // The scope closes before the newline is written, so echo is back on first. The newline
        // stands in for the Enter key, which was not echoed.
        EchoOff echoOff(STDIN_FILENO);
        secret = readLine();
    }
    m_err << Qt::endl;
    return secret;
}

std::optional<QString> Console::ask(const QString &prompt)
{
    m_err << prompt;
    m_err.flush();
    return readLine();
}
