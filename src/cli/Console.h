#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

#include <optional>

class QIODevice;

// The terminal of the command-line program: results on standard output,
// messages, prompts and progress on standard error, answers and secrets read
// from standard input. Tests give it buffers instead.
class Console
{
public:
    // The process's own standard streams.
    Console();
    // Given devices, open already; interactive says whether prompts may wait
    // for a person.
    Console(QIODevice *input, QIODevice *output, QIODevice *errorOutput, bool interactive);
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    QTextStream &out() { return m_out; }
    QTextStream &err() { return m_err; }

    // One sentence on standard error, after the program's name.
    void error(const QString &sentence);
    void warning(const QString &sentence);

    // A person answers: standard input and standard error are terminals.
    bool isInteractive() const { return m_interactive; }
    // Progress may redraw one line in place.
    bool errorOutputIsTerminal() const { return m_errorIsTerminal; }

    // The next line of standard input without its line end; none at its end.
    std::optional<QString> readLine();
    // On a terminal: shows the prompt on standard error and reads a line
    // without echo. Otherwise just reads a line.
    std::optional<QString> readSecret(const QString &prompt);
    // Shows the prompt on standard error and reads a line.
    std::optional<QString> ask(const QString &prompt);

private:
    QFile m_inputFile;
    QFile m_outputFile;
    QFile m_errorFile;
    QIODevice *m_input;
    QTextStream m_out;
    QTextStream m_err;
    bool m_interactive;
    bool m_errorIsTerminal;
    bool m_inputIsTerminal;
};
