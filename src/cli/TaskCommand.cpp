/*
 * Implements the "task" subcommands on the shared task store of TasksManager. run maps each action
 * word to a member that parses its own options with QCommandLineParser and returns an exit status.
 * add checks the options one by one while filling a new Task, and returns before the task is
 * inserted if any of them fails. Only after all of them pass does it insert the task and save the
 * store. remove and rename change the stored task and then save. The helpers for days, times of
 * day and positive numbers print the usage error themselves and return an empty optional, so their
 * callers simply return UsageError.
 */
#include "TaskCommand.h"

#include "Console.h"
#include "TaskTexts.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <memory>

QString TaskCommand::summary() const
{
    return localized("Adds, lists, shows or removes backup tasks.");
}

int TaskCommand::run(const QStringList &arguments)
{
    // Each entry pairs an action word and its help line with the member that handles the rest of
    // the arguments.
    return runAction(
        {{QStringLiteral("add"), localized("Adds a task."), [this](const QStringList &rest) { return add(rest); }},
         {QStringLiteral("list"), localized("Lists the tasks with their schedule, next run and last outcome."),
          [this](const QStringList &rest) { return list(rest); }},
         {QStringLiteral("show"), localized("Shows every setting of a task and its last results."),
          [this](const QStringList &rest) { return show(rest); }},
         {QStringLiteral("remove"), localized("Removes a task (its stored files stay)."),
          [this](const QStringList &rest) { return remove(rest); }},
         {QStringLiteral("rename"), localized("Gives a task a new name (its stored files stay under the old one)."),
          [this](const QStringList &rest) { return rename(rest); }}},
        arguments);
}

int TaskCommand::add(const QStringList &arguments)
{
    const QString words = QStringLiteral("task add");
    QCommandLineParser parser;
    const QCommandLineOption pathOption(QStringLiteral("path"),
                                        localized("A file or folder to back up; give --path once per path."),
                                        QStringLiteral("P"));
    const QCommandLineOption dailyOption(QStringLiteral("daily"), localized("Runs every day."));
    const QCommandLineOption weeklyOption(
        QStringLiteral("weekly"),
        localized("Runs on these days of the week: numbers 1 (Monday) to 7 (Sunday) or "
                  "names, separated by commas (1,4 or mon,thu)."),
        QStringLiteral("DAYS"));
    const QCommandLineOption monthlyOption(
        QStringLiteral("monthly"),
        localized("Runs on these days of the month, 1 to 31, separated by commas; a day a month lacks is skipped."),
        QStringLiteral("DAYS"));
    const QCommandLineOption manualOption(QStringLiteral("manual"),
                                          localized("Runs only when asked to (the default)."));
    const QCommandLineOption atOption(QStringLiteral("at"),
                                      localized("The time of day of the scheduled runs (default: now)."),
                                      QStringLiteral("HH:MM"));
    const QCommandLineOption versionsOption(
        QStringLiteral("versions"), localized("Keeps N versions of each changed file (default: versioning off)."),
        QStringLiteral("N"));
    const QCommandLineOption syncOption(
        QStringLiteral("sync-after"),
        localized("Deletes stored files DAYS days after they were deleted here (default: never)."),
        QStringLiteral("DAYS"));
    const QCommandLineOption excludeOption(
        QStringLiteral("exclude"),
        localized("Skips files with these extensions, separated by commas; '-' stands for files without one."),
        QStringLiteral("EXT,..."));
    const QCommandLineOption stopOption(
        QStringLiteral("stop-at"), localized("Stops a run still going at this time of day."), QStringLiteral("HH:MM"));
    const QCommandLineOption atStartOption(QStringLiteral("run-at-start"),
                                           localized("Also runs once each time the service starts."));
    const QCommandLineOption shutdownOption(QStringLiteral("shutdown"),
                                            localized("Shuts the computer down after a run of the service."));
    parser.addOptions({pathOption, dailyOption, weeklyOption, monthlyOption, manualOption, atOption, versionsOption,
                       syncOption, excludeOption, stopOption, atStartOption, shutdownOption});
    // A filled optional means parsing has already ended the command, and it carries the exit
    // status to return.
    if (const auto done =
            parse(parser, words,
                  localized("Adds a backup task. The service runs it at its scheduled times; 'norvi run' runs it "
                            "now. A name with spaces gets underscores in their place."),
                  {{QStringLiteral("NAME"), localized("The task's name, also the name of its folder on the storage.")}},
                  arguments)) {
        return *done;
    }

    const QString name = parser.positionalArguments().constFirst();
    // The name is checked as given, before Task::withName may adjust it. nameProblem is then
    // checked on the adjusted name.
    if (TasksManager::sharedManager().taskWithName(name)) {
        console().error(TasksManager::nameTakenMessage(name));
        return Failure;
    }
    const QStringList givenPaths = parser.values(pathOption);
    if (givenPaths.isEmpty()) {
        return usageError(words, localized("A task needs at least one --path."));
    }
    // Counts the schedule options that are set. None set leaves the manual default, and two or
    // more are refused.
    const int schedules = int(parser.isSet(dailyOption)) + int(parser.isSet(weeklyOption)) +
                          int(parser.isSet(monthlyOption)) + int(parser.isSet(manualOption));
    if (schedules > 1) {
        return usageError(words, localized("Choose one of --daily, --weekly, --monthly and --manual."));
    }

    std::unique_ptr<Task> task(Task::withName(name));
    if (const QString problem = Task::nameProblem(task->name()); !problem.isEmpty()) {
        console().error(localized("The task cannot be named %1: %2").arg(name, problem));
        return Failure;
    }
    QStringList paths;
    for (const QString &path : givenPaths) {
        // Relative paths are resolved against the current directory and cleaned. For example,
        // "docs/../a" becomes "<cwd>/a". A path that does not exist only gives a warning, and
        // paths that are the same after cleaning are kept once.
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        if (!QFileInfo::exists(absolute)) {
            console().warning(
                localized("%1 does not exist now; runs count it as missing until it does.").arg(absolute));
        }
        if (!paths.contains(absolute)) {
            paths.append(absolute);
        }
    }
    task->setPaths(paths);

    // The period codes set here are 1 for daily, 2 for weekly, 3 for monthly and 4 for manual,
    // which is the default.
    int period = 4;
    QList<int> weekDays;
    QList<int> monthDays;
    if (parser.isSet(dailyOption)) {
        period = 1;
    } else if (parser.isSet(weeklyOption)) {
        period = 2;
        const auto days = parseDays(words, parser.value(weeklyOption), true);
        if (!days) {
            return UsageError;
        }
        weekDays = *days;
    } else if (parser.isSet(monthlyOption)) {
        period = 3;
        const auto days = parseDays(words, parser.value(monthlyOption), false);
        if (!days) {
            return UsageError;
        }
        monthDays = *days;
    }
    task->setPeriod(period);
    // Both day lists are always set, so a schedule that does not use one stores it empty.
    task->setWeekDays(weekDays);
    task->setMonthDays(monthDays);

    // With no --at, the current time becomes the time of day of the runs.
    QDateTime executionHour = Clock::now();
    if (parser.isSet(atOption)) {
        const auto hour = parseTimeOfDay(words, QStringLiteral("--at"), parser.value(atOption));
        if (!hour) {
            return UsageError;
        }
        executionHour = *hour;
    }
    task->setExecutionHour(executionHour);

    task->setActivateVersioning(parser.isSet(versionsOption));
    if (parser.isSet(versionsOption)) {
        const auto versions = parsePositive(words, QStringLiteral("--versions"), parser.value(versionsOption));
        if (!versions) {
            return UsageError;
        }
        task->setNumberOfVersions(*versions);
    } else {
        // Without --versions, the task's current count is written back unchanged, while versioning
        // is switched off.
        task->setNumberOfVersions(task->numberOfVersions());
    }

    task->setSyncTaskAfterBackup(parser.isSet(syncOption));
    if (parser.isSet(syncOption)) {
        const auto days = parsePositive(words, QStringLiteral("--sync-after"), parser.value(syncOption));
        if (!days) {
            return UsageError;
        }
        task->setNumberOfDays(*days);
    } else {
        // In the same way, without --sync-after the task keeps its current number of days, while
        // syncing is off.
        task->setNumberOfDays(task->numberOfDays());
    }

    QStringList extensions;
    if (parser.isSet(excludeOption)) {
        // "PDF, doc,,pdf" gives ["pdf", "doc"]. A value such as "," leaves no extension and is a
        // usage error. "-" is kept as it is.
        for (const QString &piece : parser.value(excludeOption).split(QLatin1Char(','))) {
            // Stored in lower case: the runs compare them with the lower-case extension of each file.
            const QString extension = piece.trimmed().toLower();
            if (!extension.isEmpty() && !extensions.contains(extension)) {
                extensions.append(extension);
            }
        }
        if (extensions.isEmpty()) {
            return usageError(words, localized("--exclude needs at least one extension."));
        }
    }
    task->setExcludeFileExtensions(!extensions.isEmpty());
    task->setFileExtensionsExcluded(extensions);

    task->setStopTask(parser.isSet(stopOption));
    // Set even when --stop-at is absent: the stored stop time defaults to now, and setStopTask is
    // false in that case.
    QDateTime stopTime = Clock::now();
    if (parser.isSet(stopOption)) {
        const auto time = parseTimeOfDay(words, QStringLiteral("--stop-at"), parser.value(stopOption));
        if (!time) {
            return UsageError;
        }
        stopTime = *time;
    }
    task->setStopTaskAtTime(stopTime);
    task->setLaunchTaskAtStart(parser.isSet(atStartOption));
    task->setShutdownComputer(parser.isSet(shutdownOption));
    // Computed only after the schedule, the time of day and the days have all been set, because
    // the next run depends on them.
    task->computeNextBackup();

    // The store takes the task over at insertTask. added stays usable for the messages below.
    Task *added = task.release();
    TasksManager &store = TasksManager::sharedManager();
    store.insertTask(added);
    // The store has said why on stderr.
    if (!store.saveTasksSettings()) {
        return Failure;
    }

    // The stored name can differ from the one given, for example when spaces were replaced, so the
    // name the task really has is reported.
    if (added->name() != name) {
        console().out() << localized("The task is named %1.").arg(added->name()) << '\n';
    }
    console().out() << localized("Added task %1: %2, next run %3.")
                           .arg(added->name(), TaskTexts::scheduleText(*added),
                                TaskTexts::dateText(added->nextBackup()))
                    << Qt::endl;
    return Success;
}

int TaskCommand::list(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, QStringLiteral("task list"),
                                localized("Lists the tasks in the order the service looks at them."), {}, arguments)) {
        return *done;
    }
    const QList<Task *> tasks = TasksManager::sharedManager().tasks();
    if (tasks.isEmpty()) {
        console().out() << localized("No tasks yet; 'norvi task add' adds one.") << Qt::endl;
        return Success;
    }
    // The header row is the first row, so it is measured with the tasks and sets the column count.
    QList<QStringList> rows{
        {localized("NAME"), localized("SCHEDULE"), localized("NEXT RUN"), localized("LAST RUN"), localized("OUTCOME")}};
    for (const Task *task : tasks) {
        rows.append({task->name(), TaskTexts::scheduleText(*task), TaskTexts::dateText(task->nextBackup()),
                     TaskTexts::dateText(task->lastExecution()), TaskTexts::outcomeText(*task)});
    }
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList &row : rows) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            // Each column's width is its widest cell. With cells "NAME" and "backup", the width is
            // 6.
            widths[column] = std::max(widths[column], row.at(column).size());
        }
    }
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            // Every column but the last is padded to its width plus two spaces, so "NAME" in a
            // column of width 6 takes 8 characters. The last column is left unpadded.
            line += column + 1 < row.size() ? row.at(column).leftJustified(widths[column] + 2) : row.at(column);
        }
        console().out() << line << '\n';
    }
    // The rows end with '\n' rather than Qt::endl, so the output is flushed once here.
    console().out().flush();
    return Success;
}

int TaskCommand::show(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, QStringLiteral("task show"),
                                localized("Shows every setting of a task and the results of its last run."),
                                {{QStringLiteral("NAME"), localized("The task's name.")}}, arguments)) {
        return *done;
    }
    // storedTask has already printed the error when it finds nothing.
    const Task *task = storedTask(parser.positionalArguments().constFirst());
    if (!task) {
        return Failure;
    }
    printFields(TaskTexts::settingsFields(*task));
    const auto results = TaskTexts::resultsFields(*task);
    // The results block, after a blank line, appears only when there is something to show.
    if (!results.isEmpty()) {
        console().out() << '\n';
        printFields(results);
    }
    return Success;
}

int TaskCommand::remove(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done =
            parse(parser, QStringLiteral("task remove"), localized("Removes a task. Its files stay on the storage."),
                  {{QStringLiteral("NAME"), localized("The task's name.")}}, arguments)) {
        return *done;
    }
    Task *task = storedTask(parser.positionalArguments().constFirst());
    if (!task) {
        return Failure;
    }
    const QString name = task->name();
    TasksManager &store = TasksManager::sharedManager();
    // Only the task's settings go; nothing on the storage is touched.
    store.removeTask(task);
    if (!store.saveTasksSettings()) {
        return Failure;
    }
    console().out() << localized("Removed task %1; its files stay on the storage.").arg(name) << Qt::endl;
    return Success;
}

int TaskCommand::rename(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (const auto done = parse(parser, QStringLiteral("task rename"),
                                localized("Gives a task a new name. The files it stored so far stay on the storage "
                                          "under the old name; the next run stores everything again under the new "
                                          "one."),
                                {{QStringLiteral("OLD"), localized("The task's name now.")},
                                 {QStringLiteral("NEW"), localized("The task's new name.")}},
                                arguments)) {
        return *done;
    }
    const QString oldName = parser.positionalArguments().at(0);
    Task *task = storedTask(oldName);
    if (!task) {
        return Failure;
    }
    const QString givenName = parser.positionalArguments().at(1);
    // The clash check is skipped when the given name equals the old one, so renaming a task to its
    // own name reaches the "already" message below.
    if (givenName != oldName && TasksManager::sharedManager().taskWithName(givenName)) {
        console().error(localized("A task named %1 exists already; choose another name.").arg(givenName));
        return Failure;
    }
    // The rules of a new task's name, spaces included.
    QString newName = givenName;
    // validateName may adjust newName in place. nameProblem judges the adjusted name, while the
    // error quotes the name as it was given.
    task->validateName(newName);
    if (const QString problem = Task::nameProblem(newName); !problem.isEmpty()) {
        console().error(localized("The task cannot be named %1: %2").arg(givenName, problem));
        return Failure;
    }
    // Also true when the given name only becomes the current name after the adjustment above.
    if (newName == oldName) {
        console().out() << localized("The task is named %1 already.").arg(oldName) << Qt::endl;
        return Success;
    }
    task->setName(newName);
    TasksManager::sharedManager().saveTasksSettings();
    console().out() << localized("Renamed task %1 to %2. The files stored so far stay on the storage under %1; the "
                                 "next run stores the task's files again under %2.")
                           .arg(oldName, newName)
                    << Qt::endl;
    return Success;
}

Task *TaskCommand::storedTask(const QString &name)
{
    // Returns null for an unknown name, after printing how to list the tasks.
    Task *task = TasksManager::sharedManager().taskWithName(name);
    if (!task) {
        console().error(localized("There is no task named %1; 'norvi task list' lists the tasks.").arg(name));
    }
    return task;
}

std::optional<QList<int>> TaskCommand::parseDays(const QString &words, const QString &text, bool weekly)
{
    // Weekly days run from 1 (Monday) to 7; monthly days run from 1 to 31.
    const int last = weekly ? 7 : 31;
    QList<int> days;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString day = piece.trimmed().toLower();
        bool isNumber = false;
        int number = day.toInt(&isNumber);
        // A non-number of three or more letters is taken as a prefix of a weekday name in the C
        // locale. "thu" gives 4 and "tues" gives 2, while "tu" is refused. Only weekly parsing
        // accepts names.
        if (!isNumber && weekly && day.size() >= 3) {
            for (int weekday = 1; weekday <= 7; ++weekday) {
                if (QLocale::c().dayName(weekday).toLower().startsWith(day)) {
                    number = weekday;
                    isNumber = true;
                }
            }
        }
        // An empty piece, as in "1,,2", is not a number either and fails here. The message quotes
        // the piece untrimmed.
        if (!isNumber || number < 1 || number > last) {
            usageError(words, weekly ? localized("'%1' is not a day of the week (1 to 7, or mon to sun).").arg(piece)
                                     : localized("'%1' is not a day of the month (1 to 31).").arg(piece));
            return std::nullopt;
        }
        // "thu, 1,Mon" gives 4, then 1, and the second 1 is dropped. After the sort, the result is
        // [1, 4].
        if (!days.contains(number)) {
            days.append(number);
        }
    }
    std::sort(days.begin(), days.end());
    return days;
}

std::optional<QDateTime> TaskCommand::parseTimeOfDay(const QString &words, const QString &option, const QString &text)
{
    // "21:30" matches the first format, and "21:30:15" matches only the second, with its seconds
    // kept. "21" matches neither.
    QTime time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    if (!time.isValid()) {
        time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    }
    if (!time.isValid()) {
        usageError(words, localized("%1 takes a time of day as HH:MM, not '%2'.").arg(option, text));
        return std::nullopt;
    }
    // Only the local time of day of the stored date counts.
    return QDateTime(Clock::now().toLocalTime().date(), time).toUTC();
}

std::optional<int> TaskCommand::parsePositive(const QString &words, const QString &option, const QString &text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // "0", "-2" and "3x" are all refused with the option named in the message.
    if (!isNumber || number < 1) {
        usageError(words, localized("%1 takes a whole number from 1 up, not '%2'.").arg(option, text));
        return std::nullopt;
    }
    return number;
}
