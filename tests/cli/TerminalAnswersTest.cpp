/*
 * Checks the command line's terminal questions by running PinCommand and TerminalQuestions on a
 * Console built over in-memory buffers. ScriptedTerminal supplies the typed text and collects both
 * outputs, and its interactive flag decides whether answers are read from the input or fixed.
 */
#include "QtPrinters.h"

#include "Console.h"
#include "PinCommand.h"
#include "TerminalQuestions.h"
#include "preferences/PreferencesManager.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

// A console whose terminal is played by buffers: what the person types, and
// what the program writes on both outputs.
struct ScriptedTerminal {
    // Members are built in declaration order, so typedText and the buffers already exist when
    // console is built from them; console must stay declared last.
    explicit ScriptedTerminal(const QByteArray &typed, bool interactive = true)
        : typedText(typed), console(opened(&this->typed, QIODevice::ReadOnly), opened(&output, QIODevice::WriteOnly),
                                    opened(&errors, QIODevice::WriteOnly), interactive)
    {
    }
    static QBuffer *opened(QBuffer *buffer, QIODevice::OpenMode mode)
    {
        buffer->open(mode);
        return buffer;
    }
    QString shownErrors()
    {
        // The console may hold text in its stream, so it is flushed before the buffer is read.
        console.err().flush();
        return QString::fromUtf8(errors.data());
    }
    QString shownOutput()
    {
        console.out().flush();
        return QString::fromUtf8(output.data());
    }

    QByteArray typedText;
    QBuffer typed{&typedText};
    QBuffer output;
    QBuffer errors;
    Console console;
};

} // namespace

TEST(TerminalAnswers, ThePinCodeIsTypedTwice)
{
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setPinCode(QStringLiteral("1111"));
    const struct {
        QByteArray typed;
        int status;
        QString pinCode;
        QString said;
    } cases[] = {
        {"4321\n4321\n", 0, QStringLiteral("4321"), QStringLiteral("The PIN code is changed")},
        {"4321\n4322\n", 1, QStringLiteral("1111"), QStringLiteral("The PIN codes don't match")},
        {"4321\n", 1, QStringLiteral("1111"), QStringLiteral("was not typed")},
        {"\n\n", 1, QStringLiteral("1111"), QStringLiteral("The PIN code is empty")},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.typed.toStdString());
        // The PIN is reset before each case, so a success in one case cannot change the expected
        // value of the next.
        preferences.setPinCode(QStringLiteral("1111"));
        ScriptedTerminal terminal(test.typed);
        PinCommand command(terminal.console);
        EXPECT_EQ(command.run({QStringLiteral("set")}), test.status);
        EXPECT_EQ(preferences.pinCode(), test.pinCode);
        // Success messages go to the normal output and failures to the error output.
        const QString shown = test.status == 0 ? terminal.shownOutput() : terminal.shownErrors();
        EXPECT_TRUE(shown.contains(test.said)) << shown.toStdString();
    }
    // The preferences manager is shared across tests, so the PIN is cleared to keep other tests
    // unaffected.
    preferences.setPinCode(QString());
}

TEST(TerminalAnswers, RestoreQuestionsOnATerminal)
{
    const struct {
        QByteArray typed;
        bool overwrite;
    } overwriteCases[] = {{"y\n", true}, {"Yes\n", true}, {"n\n", false}, {"\n", false}, {"", false}};
    // Only an answer of y or yes, in any case, overwrites the file; an empty line or the end of
    // input keeps it.
    for (const auto &test : overwriteCases) {
        ScriptedTerminal terminal(test.typed);
        TerminalQuestions questions(terminal.console, false);
        EXPECT_EQ(questions.askOverwrite(QStringLiteral("/home/ann/a.txt")), test.overwrite) << test.typed.data();
        EXPECT_TRUE(questions.keptWithoutAsking().isEmpty()) << "the person chose";
    }

    ScriptedTerminal typedPin("9753\n");
    TerminalQuestions pinQuestions(typedPin.console, false);
    EXPECT_EQ(pinQuestions.askPinCode(QStringLiteral("/home/ann/a.txt")),
              std::optional<QString>(QStringLiteral("9753")));
    // An empty line skips the PIN, which is returned as no value rather than an empty code.
    ScriptedTerminal skipped("\n");
    TerminalQuestions skipQuestions(skipped.console, false);
    EXPECT_EQ(skipQuestions.askPinCode(QStringLiteral("/home/ann/a.txt")), std::nullopt);
}

TEST(TerminalAnswers, WithoutATerminalTheAnswersAreFixed)
{
    // Whatever stands on the input, nobody is asked.
    ScriptedTerminal keep("y\n1234\n", false);
    // Without a terminal, the typed "y" and PIN are ignored, the file is kept, and its path is
    // recorded as kept without asking.
    TerminalQuestions keeping(keep.console, false);
    EXPECT_FALSE(keeping.askOverwrite(QStringLiteral("/x/a.txt")));
    EXPECT_EQ(keeping.askPinCode(QStringLiteral("/x/a.txt")), std::nullopt);
    EXPECT_EQ(keeping.keptWithoutAsking(), QStringList{QStringLiteral("/x/a.txt")});
    EXPECT_TRUE(keep.shownErrors().isEmpty());

    ScriptedTerminal replace("n\n", false);
    // With the constructor flag set, the non-interactive answer becomes replace, and nothing is
    // recorded as kept.
    TerminalQuestions replacing(replace.console, true);
    EXPECT_TRUE(replacing.askOverwrite(QStringLiteral("/x/a.txt")));
    EXPECT_TRUE(replacing.keptWithoutAsking().isEmpty());
}
