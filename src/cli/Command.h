#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Console;
class QCommandLineParser;
class QObject;
class QTextStream;

// One word of the command line ("task", "run", ...). Results go to standard
// output, errors are sentences on standard error, and the exit status tells
// scripts what happened.
class Command
{
public:
    enum ExitStatus {
        Success = 0,
        // The operation was refused or failed, or a backup did not end "OK".
        Failure = 1,
        // The command line itself is wrong.
        UsageError = 2,
    };

    explicit Command(Console &console) : m_console(console) {}
    virtual ~Command() = default;
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    // The word typed after "norvi".
    virtual QString name() const = 0;
    // One line for the list of commands.
    virtual QString summary() const = 0;
    // The arguments after the command's word.
    virtual int run(const QStringList &arguments) = 0;

    // Indented names with their descriptions in a second column.
    static void printList(QTextStream &stream, const QList<QPair<QString, QString>> &items);

protected:
    Console &console() { return m_console; }

    struct Argument {
        QString name;
        QString description;
    };
    // Parses the arguments of "norvi <words>" with the parser's options, the
    // standard --help and exactly the given positional arguments. Returns the
    // exit status when the command is done already (its help was shown, or
    // the line was wrong), none to go on.
    std::optional<int> parse(QCommandLineParser &parser, const QString &words, const QString &description,
                             const QList<Argument> &positional, const QStringList &arguments);
    // Prints the sentence and where to find the right usage.
    int usageError(const QString &words, const QString &sentence);
    // For commands made of actions ("norvi task add"): runs the action named
    // by the first argument with the others, or lists the actions (for
    // --help, or after saying that the action is missing or unknown).
    struct Action {
        QString name;
        QString description;
        std::function<int(const QStringList &)> run;
    };
    int runAction(const QList<Action> &actions, const QStringList &arguments);

    // Runs the event loop until the object is destroyed or the time is up.
    static void waitUntilGone(QObject *object, int milliseconds);
    // How long a storage session may take to close in order before the
    // program leaves (it would otherwise be cut off in the middle).
    static constexpr int SessionClosingMilliseconds = 5000;

    // "Label:  value" lines, the values aligned, on standard output.
    void printFields(const QList<QPair<QString, QString>> &fields);

private:
    Console &m_console;
};
