#pragma once

#include "Command.h"

// "norvi pin set" and "norvi pin clear": the PIN code that protects every
// archive uploaded from then on.
class PinCommand : public Command
{
public:
    using Command::Command;

    QString name() const override { return QStringLiteral("pin"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

private:
    int set(const QStringList &arguments);
    int clear(const QStringList &arguments);
    // The new PIN code from standard input or typed twice on the terminal;
    // none (after saying why) when there is none to take.
    std::optional<QString> readPinCode(bool fromStandardInput);
};
