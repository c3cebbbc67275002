#pragma once

#include "Command.h"

#include <memory>
#include <vector>

class Console;

// The program "norvi": picks the command named by the first word and hands it
// the rest of the line.
class CommandLine
{
public:
    explicit CommandLine(Console &console);
    ~CommandLine();

    // The arguments after the program's name; returns the exit status.
    int run(const QStringList &arguments);

private:
    int help(bool asked);

    Console &m_console;
    std::vector<std::unique_ptr<Command>> m_commands;
};
