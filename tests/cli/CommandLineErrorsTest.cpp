/*
 * Checks how the command-line parser answers misuse and --help. Each malformed line runs in a
 * fresh NorviProgram. It must end with status 2, an error made of "norvi: " directly followed by a
 * fixed sentence, nothing on standard output, and neither the preferences nor the tasks file
 * created. Every command and action run with --help must exit 0, print usage beginning with its
 * own words, write nothing to standard error and create no preferences file.
 */
#include "NorviProgram.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// A wrong command line is refused with one clear sentence, status 2, and
// changes nothing on disk.
TEST(CommandLineErrors, WrongLinesAreRefusedAndChangeNothing)
{
    // Cases that need a --path all get the system temporary folder. Each line then differs from an
    // accepted one only in the part being checked.
    const QString path = QDir::tempPath();
    // Each case pairs a command line with the start of its expected message. Because startsWith is
    // used, the program may add text after it, as the day-of-week and day-of-month sentences leave
    // room for.
    const struct {
        QStringList arguments;
        QString sentence;
    } cases[] = {
        {{}, QStringLiteral("A command is missing.")},
        {{QStringLiteral("backup")}, QStringLiteral("'backup' is not a norvi command.")},
        {{QStringLiteral("task")}, QStringLiteral("'norvi task' needs an action.")},
        {{QStringLiteral("task"), QStringLiteral("edit")}, QStringLiteral("'edit' is not an action of 'norvi task'.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("--path"), path},
         QStringLiteral("NAME is missing.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A")},
         QStringLiteral("A task needs at least one --path.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("B"),
          QStringLiteral("--path"), path},
         QStringLiteral("Unexpected argument 'B'.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--bogus")},
         QStringLiteral("Unknown option 'bogus'.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--daily"), QStringLiteral("--weekly"), QStringLiteral("1")},
         QStringLiteral("Choose one of --daily, --weekly, --monthly and --manual.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--weekly"), QStringLiteral("1,8")},
         QStringLiteral("'8' is not a day of the week")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--weekly"), QStringLiteral("someday")},
         QStringLiteral("'someday' is not a day of the week")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--monthly"), QStringLiteral("0")},
         QStringLiteral("'0' is not a day of the month")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--daily"), QStringLiteral("--at"), QStringLiteral("25:00")},
         QStringLiteral("--at takes a time of day as HH:MM, not '25:00'.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--versions"), QStringLiteral("0")},
         QStringLiteral("--versions takes a whole number from 1 up, not '0'.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--sync-after"), QStringLiteral("soon")},
         QStringLiteral("--sync-after takes a whole number from 1 up, not 'soon'.")},
        {{QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("A"), QStringLiteral("--path"), path,
          QStringLiteral("--exclude"), QStringLiteral(" , ")},
         QStringLiteral("--exclude needs at least one extension.")},
        {{QStringLiteral("account"), QStringLiteral("set")}, QStringLiteral("Nothing to set")},
        {{QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--port"), QStringLiteral("70000")},
         QStringLiteral("The port '70000' is not a number from 1 to 65535.")},
        {{QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--password"), QStringLiteral("x"),
          QStringLiteral("--password-stdin")},
         QStringLiteral("Give the password either with --password or with --password-stdin.")},
        {{QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"), QStringLiteral(" ")},
         QStringLiteral("The account name is empty.")},
        {{QStringLiteral("export")}, QStringLiteral("FILE is missing.")},
        {{QStringLiteral("pin"), QStringLiteral("clear"), QStringLiteral("now")},
         QStringLiteral("Unexpected argument 'now'.")},
    };
    for (const auto &test : cases) {
        // SCOPED_TRACE attaches the joined command line to every failure in this iteration, so the
        // failing case can be identified. The empty case shows an empty line.
        SCOPED_TRACE(test.arguments.join(QLatin1Char(' ')).toStdString());
        // A fresh program per case means the file checks below see only what this one line did.
        NorviProgram norvi;
        const NorviResult result = norvi.run(test.arguments);
        EXPECT_EQ(result.status, 2) << result;
        // The sentence must follow the "norvi: " prefix directly, not just appear somewhere in the
        // error.
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("norvi: ") + test.sentence)) << result;
        EXPECT_TRUE(result.out.isEmpty()) << result;
        // A line refused with status 2 must not create either file.
        EXPECT_FALSE(QFile::exists(norvi.preferencesFile()));
        EXPECT_FALSE(QFile::exists(norvi.tasksFile()));
    }
}

TEST(CommandLineErrors, EveryCommandAndActionHasHelp)
{
    NorviProgram norvi;
    // The empty list stands for a plain "norvi --help".
    const QList<QStringList> commands{
        {},
        {QStringLiteral("account")},
        {QStringLiteral("account"), QStringLiteral("set")},
        {QStringLiteral("account"), QStringLiteral("show")},
        {QStringLiteral("pin")},
        {QStringLiteral("pin"), QStringLiteral("set")},
        {QStringLiteral("pin"), QStringLiteral("clear")},
        {QStringLiteral("task")},
        {QStringLiteral("task"), QStringLiteral("add")},
        {QStringLiteral("task"), QStringLiteral("list")},
        {QStringLiteral("task"), QStringLiteral("show")},
        {QStringLiteral("task"), QStringLiteral("remove")},
        {QStringLiteral("export")},
        {QStringLiteral("import")},
        {QStringLiteral("run")},
        {QStringLiteral("restore")},
        {QStringLiteral("service")},
        {QStringLiteral("service"), QStringLiteral("start")},
        {QStringLiteral("service"), QStringLiteral("stop")},
        {QStringLiteral("service"), QStringLiteral("status")},
    };
    for (const QStringList &words : commands) {
        SCOPED_TRACE(words.join(QLatin1Char(' ')).toStdString());
        // --help is added even where required arguments such as NAME or FILE are missing. Status 0
        // then shows that help is answered before the checks that would give status 2.
        const NorviResult result = norvi.run(words + QStringList{QStringLiteral("--help")});
        EXPECT_EQ(result.status, 0) << result;
        // With no words the expected start is "Usage: norvi ". For task add it is "Usage: norvi
        // task add ", and the trailing space stops a longer word from also matching.
        const QString usage = words.isEmpty() ? QStringLiteral("Usage: norvi ")
                                              : QStringLiteral("Usage: norvi %1 ").arg(words.join(QLatin1Char(' ')));
        EXPECT_TRUE(result.out.startsWith(usage)) << result;
        EXPECT_TRUE(result.err.isEmpty()) << result;
    }
    // One program ran all the help requests, so this one check covers every one of them.
    EXPECT_FALSE(QFile::exists(norvi.preferencesFile()));
}
