/*
 * Tests that the shared stores (task list, preferences, monthly and latest logs) keep every change
 * when programs write them at once, keep their folders and files private, set damaged files aside,
 * fail a save that cannot be made and report a wait for the lock. Round starts peer processes
 * first: this same test program rerun with only StorePeer selected and NORVI_STORE_PEER set. It
 * waits for each peer's PEER-LOADED line, then starts the norvi commands and writes "go" to every
 * peer, so every peer holds a copy loaded before anyone saves. Each pair's check then reads the
 * files back through the NorviProgram that all sides share.
 */
#include "NorviProgram.h"
#include "QtPrinters.h"

#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Rounds per pair; several checks look at every round so far, so a change lost by a later save
// shows up in a later round as well.
const int Rounds = 8;
// Markers the peer prints on stdout: Round waits for PeerLoaded, and PeerAdded or PeerRefused tell
// whether the peer's task-add save went through.
const QByteArray PeerLoaded = "PEER-LOADED";
const QByteArray PeerAdded = "PEER-ADDED";
const QByteArray PeerRefused = "PEER-REFUSED";

// The folder of the task list is used as the data folder; logs and stores.lock are looked for
// there.
QString dataFolder(const NorviProgram &norvi)
{
    return QFileInfo(norvi.tasksFile()).absolutePath();
}

QString logsFolder(const NorviProgram &norvi)
{
    return dataFolder(norvi) + QStringLiteral("/logs");
}

// Gives empty bytes when the file cannot be opened, so a missing file compares like an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first and truncates, so a short damaged text fully replaces a longer
// earlier file; true only if the open succeeds and every byte is written.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives the first task of that name, or an empty map when there is none, which the checks test
// with isEmpty().
QVariantMap taskNamed(const NorviProgram &norvi, const QString &name)
{
    for (const QVariantMap &task : norvi.tasks()) {
        if (task.value(TaskName).toString() == name) {
            return task;
        }
    }
    return {};
}

// One program of a pair: "norvi ARGUMENTS", or this test program as a peer
// that loads the stores, says so, waits until it is told to go on and then
// makes one change (PeerAction) and saves it. The peers of a round all hold
// a copy loaded before any of them saves: a store that wrote its copy back
// whole would lose a change every round.
struct Side {
    // Arguments of a norvi command; used only when peerAction is empty, which is how Round tells
    // the two kinds of side apart.
    QStringList norvi;
    // Written to the command's stdin, which is then closed.
    QByteArray input;
    QString peerAction;
    QString peerValue;
    QString peerTask;
    // The change may be refused: the pair's check judges the outcome.
    bool mayBeRefused = false;
};

Side norviSide(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    // The three empty braces leave peerAction, peerValue and peerTask empty, which marks the side
    // as a norvi command.
    return Side{arguments, input, {}, {}, {}};
}

Side peerSide(const QString &action, const QString &task, const QString &value)
{
    // The field order is peerAction, peerValue, peerTask, so value comes before task here, unlike
    // the parameters.
    return Side{{}, {}, action, value, task};
}

// Takes the side by value and gives back the changed copy, so it wraps a norviSide or peerSide
// call directly.
Side refusable(Side side)
{
    side.mayBeRefused = true;
    return side;
}

// How one program of a round ended.
struct Ended {
    // Stays -1 when the process did not end normally or did not end in time.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class Round
{
public:
    // Keeps a reference only: the NorviProgram must outlive the Round.
    explicit Round(NorviProgram &norvi) : m_norvi(norvi) {}

    // Starts the peers and waits until each has loaded, then starts the
    // norvi commands and lets the peers go at once; waits for all to end
    // and gives how each ended, in the order of the sides.
    QList<Ended> run(const QList<Side> &sides)
    {
        // One slot per side, in the order of sides; peers fill their slots now, norvi commands
        // later, so no command starts before every peer has loaded.
        std::vector<std::unique_ptr<QProcess>> processes(sides.size());
        for (qsizetype i = 0; i < sides.size(); ++i) {
            const Side &side = sides.at(i);
            if (side.peerAction.isEmpty()) {
                continue;
            }
            auto &process = processes[size_t(i)];
            process = std::make_unique<QProcess>();
            QProcessEnvironment environment = m_norvi.environment();
            environment.insert(QStringLiteral("NORVI_STORE_PEER"), side.peerAction);
            environment.insert(QStringLiteral("NORVI_STORE_PEER_TASK"), side.peerTask);
            environment.insert(QStringLiteral("NORVI_STORE_PEER_VALUE"), side.peerValue);
            // The norvi program's homes are passed under prefixed names; the peer copies them back
            // into HOME and the XDG variables before any store reads them.
            for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
                environment.insert(QStringLiteral("NORVI_STORE_PEER_") + QLatin1String(name),
                                   m_norvi.environment().value(QLatin1String(name)));
            }
            process->setProcessEnvironment(environment);
            // Reruns this test program with only the peer test selected.
            process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StorePeer.*")});
        }
        QList<Ended> ended(sides.size());
        for (qsizetype i = 0; i < sides.size(); ++i) {
            if (!processes[size_t(i)]) {
                continue;
            }
            QProcess &process = *processes[size_t(i)];
            // Reads stdout until the marker appears or 60 seconds pass with no output; a peer that
            // never loads fails the round, and the QProcess objects are destroyed on the early
            // return.
            while (!ended[i].out.contains(PeerLoaded) && process.waitForReadyRead(60000)) {
                ended[i].out += process.readAllStandardOutput();
            }
            if (!ended[i].out.contains(PeerLoaded)) {
                ADD_FAILURE() << ended[i].out.toStdString() << process.readAllStandardError().toStdString();
                return ended;
            }
        }
        for (qsizetype i = 0; i < sides.size(); ++i) {
            if (!processes[size_t(i)]) {
                processes[size_t(i)] = std::make_unique<QProcess>();
                QProcess &process = *processes[size_t(i)];
                // Norvi commands start only now, after every peer has loaded its copy.
                m_norvi.start(process, sides.at(i).norvi);
                // Closing the write channel gives end of input to commands that read stdin, such
                // as a password or PIN.
                process.write(sides.at(i).input);
                process.closeWriteChannel();
            }
        }
        // "go" lets the peers save right after the norvi commands started, so all sides change the
        // files at about the same moment.
        for (qsizetype i = 0; i < sides.size(); ++i) {
            if (!sides.at(i).peerAction.isEmpty()) {
                processes[size_t(i)]->write("go\n");
                processes[size_t(i)]->closeWriteChannel();
            }
        }
        for (qsizetype i = 0; i < sides.size(); ++i) {
            QProcess &process = *processes[size_t(i)];
            // Waits for each side in turn, up to 120 seconds each; one that does not end is
            // reported and keeps status -1.
            if (!process.waitForFinished(120000)) {
                ADD_FAILURE() << "side " << i << " did not end";
                continue;
            }
            // Appended, because the peer's output up to PEER-LOADED was already read into out.
            ended[i].out += process.readAllStandardOutput();
            ended[i].err = process.readAllStandardError();
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            ended[i].status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            const bool isPeer = !sides.at(i).peerAction.isEmpty();
            if (isPeer) {
                // A peer is a gtest run of one test, so its passing line shows its assertions
                // held.
                EXPECT_TRUE(ended[i].out.contains("[  PASSED  ] 1 test"))
                    << ended[i].out.toStdString() << ended[i].err.toStdString();
            }
            // Only refusable norvi sides may end nonzero; a peer reports a refusal with
            // PeerRefused and still exits 0.
            if (!sides.at(i).mayBeRefused || isPeer) {
                EXPECT_EQ(ended[i].status, 0) << ended[i].out.toStdString() << ended[i].err.toStdString();
            }
        }
        return ended;
    }

private:
    NorviProgram &m_norvi;
};

// Adds a task whose only path is the program's sample folder.
QStringList taskAdd(const NorviProgram &norvi, const QString &name)
{
    return {QStringLiteral("task"), QStringLiteral("add"), name, QStringLiteral("--path"), norvi.sampleFolder()};
}

// The password comes on stdin.
QStringList accountSet(const QString &name)
{
    return {QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"), name,
            QStringLiteral("--password-stdin"), QStringLiteral("--no-test")};
}

// Of two programs adding a task of one name at once, one added it and the
// other was refused with the reason; the list holds the name once.
void expectOneAddedOneRefused(const NorviProgram &norvi, const QString &name, const QList<Ended> &ended,
                              const std::function<bool(const Ended &)> &added)
{
    // A refused side needs the taken-name message on stderr, no "Added task" on stdout, and either
    // status 1 (a norvi command) or PeerRefused (a peer); then the list must hold the name exactly
    // once.
    ASSERT_EQ(ended.size(), 2);
    const QByteArray refusal = TasksManager::nameTakenMessage(name).toUtf8();
    const int addedCount = int(std::count_if(ended.cbegin(), ended.cend(), added));
    EXPECT_EQ(addedCount, 1);
    for (const Ended &side : ended) {
        if (!added(side)) {
            EXPECT_TRUE(side.err.contains(refusal)) << side.out.toStdString() << side.err.toStdString();
            EXPECT_FALSE(side.out.contains("Added task")) << side.out.toStdString();
            EXPECT_TRUE(side.status == 1 || side.out.contains(PeerRefused)) << side.status;
        }
    }
    const QList<QVariantMap> tasks = norvi.tasks();
    EXPECT_EQ(std::count_if(tasks.cbegin(), tasks.cend(),
                            [&name](const QVariantMap &task) { return task.value(TaskName).toString() == name; }),
              1);
}

// A different second for each round, so the saved launch date tells which round wrote it; built
// and compared as UTC.
QDateTime launchDate(int round)
{
    return QDateTime::fromSecsSinceEpoch(1700000000 + round, Qt::UTC);
}

} // namespace

// Two programs change the shared files at the same moment, round after
// round; every change of every round is still there at the end.
TEST(SharedStores, ChangesMadeAtOnceAreAllKept)
{
    // tasksBefore are added before round 0; sides builds one round's programs and check judges the
    // stores after that round.
    struct Pair {
        const char *what;
        QStringList tasksBefore;
        std::function<QList<Side>(const NorviProgram &, int)> sides;
        std::function<void(const NorviProgram &, int, const QList<Ended> &)> check;
    };
    const QList<Pair> pairs{
        {"two task additions",
         {},
         [](const NorviProgram &norvi, int round) {
             return QList<Side>{norviSide(taskAdd(norvi, QStringLiteral("A%1").arg(round))),
                                norviSide(taskAdd(norvi, QStringLiteral("B%1").arg(round)))};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &) {
             // Checks this round and every earlier one, so a save that wrote back an older whole
             // list would fail here.
             for (int earlier = 0; earlier <= round; ++earlier) {
                 EXPECT_FALSE(taskNamed(norvi, QStringLiteral("A%1").arg(earlier)).isEmpty()) << earlier;
                 EXPECT_FALSE(taskNamed(norvi, QStringLiteral("B%1").arg(earlier)).isEmpty()) << earlier;
             }
         }},
        {"two additions of one name",
         {},
         [](const NorviProgram &norvi, int round) {
             const QString name = QStringLiteral("Same%1").arg(round);
             // Both are refusable because either of the two may be the one that loses.
             return QList<Side>{refusable(norviSide(taskAdd(norvi, name))), refusable(norviSide(taskAdd(norvi, name)))};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &ended) {
             const QString name = QStringLiteral("Same%1").arg(round);
             expectOneAddedOneRefused(norvi, name, ended, [&name](const Ended &side) {
                 return side.status == 0 && side.out.contains(QStringLiteral("Added task %1:").arg(name).toUtf8());
             });
         }},
        {"two additions of one name, both programs holding the list first",
         {},
         [](const NorviProgram &, int round) {
             const QString name = QStringLiteral("Held%1").arg(round);
             // Both peers loaded before either saved, so neither finds the name when inserting and
             // only the save can refuse it.
             return QList<Side>{peerSide(QStringLiteral("task-add"), name, {}),
                                peerSide(QStringLiteral("task-add"), name, {})};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &ended) {
             expectOneAddedOneRefused(norvi, QStringLiteral("Held%1").arg(round), ended,
                                      [](const Ended &side) { return side.out.contains(PeerAdded); });
         }},
        {"a task addition and a settings save",
         {QStringLiteral("Edited")},
         [](const NorviProgram &norvi, int round) {
             // The peer edits the paths of a task made before round 0 while norvi adds a task;
             // both changes must be in the list.
             return QList<Side>{norviSide(taskAdd(norvi, QStringLiteral("New%1").arg(round))),
                                peerSide(QStringLiteral("task-setting"), QStringLiteral("Edited"),
                                         QStringLiteral("/edited/%1").arg(round))};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &) {
             EXPECT_FALSE(taskNamed(norvi, QStringLiteral("New%1").arg(round)).isEmpty());
             EXPECT_EQ(taskNamed(norvi, QStringLiteral("Edited")).value(TaskPaths).toStringList(),
                       QStringList{QStringLiteral("/edited/%1").arg(round)});
         }},
        {"account and PIN code",
         {},
         [](const NorviProgram &, int round) {
             // Account name and PIN both live in the preferences file; each save must keep the
             // other's value.
             return QList<Side>{
                 norviSide(accountSet(QStringLiteral("user%1").arg(round)), "secret\n"),
                 norviSide({QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")},
                           QByteArray::number(1000 + round) + '\n')};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &) {
             const QVariantMap preferences = norvi.preferences();
             EXPECT_EQ(preferences.value(AccountAccount).toString(), QStringLiteral("user%1").arg(round));
             EXPECT_EQ(preferences.value(AccountPinCode).toString(), QString::number(1000 + round));
         }},
        {"two runs' log records",
         {QStringLiteral("P"), QStringLiteral("Q")},
         [](const NorviProgram &, int round) {
             // Each peer writes a record of its own task to the monthly log and touches the latest
             // log; every round's record must stay in the monthly files.
             return QList<Side>{
                 peerSide(QStringLiteral("log-record"), QStringLiteral("P"), QStringLiteral("round %1 of P").arg(round)),
                 peerSide(QStringLiteral("log-record"), QStringLiteral("Q"), QStringLiteral("round %1 of Q").arg(round))};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &) {
             QByteArray monthly;
             // Monthly log files are matched by the *-*.xml pattern, which excludes lastlog.xml.
             for (const QFileInfo &file : QDir(logsFolder(norvi)).entryInfoList({QStringLiteral("*-*.xml")})) {
                 monthly += fileBytes(file.absoluteFilePath());
             }
             for (int earlier = 0; earlier <= round; ++earlier) {
                 for (const char *task : {"P", "Q"}) {
                     EXPECT_TRUE(monthly.contains(QStringLiteral("round %1 of %2").arg(earlier).arg(QLatin1String(task)).toUtf8()))
                         << task << earlier;
                 }
             }
             const QByteArray latest = fileBytes(logsFolder(norvi) + QStringLiteral("/lastlog.xml"));
             EXPECT_TRUE(latest.contains("nom=\"P\"") && latest.contains("nom=\"Q\"")) << latest.toStdString();
         }},
        {"a run's results and an edit of the same task's settings",
         {QStringLiteral("Both")},
         [](const NorviProgram &, int round) {
             // One peer saves the task's results, the other its settings; the state from the
             // results and the paths from the settings must both be kept.
             return QList<Side>{peerSide(QStringLiteral("task-results"), QStringLiteral("Both"),
                                         QStringLiteral("Ended%1").arg(round)),
                                peerSide(QStringLiteral("task-setting"), QStringLiteral("Both"),
                                         QStringLiteral("/both/%1").arg(round))};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &) {
             const QVariantMap task = taskNamed(norvi, QStringLiteral("Both"));
             EXPECT_EQ(task.value(TaskState).toString(), QStringLiteral("Ended%1").arg(round));
             EXPECT_EQ(task.value(TaskPaths).toStringList(), QStringList{QStringLiteral("/both/%1").arg(round)});
         }},
        {"the service's launch date and an account save",
         {},
         [](const NorviProgram &, int round) {
             // The launch date and the account both go to the preferences file.
             return QList<Side>{
                 peerSide(QStringLiteral("launch-date"), {}, QString::number(launchDate(round).toSecsSinceEpoch())),
                 norviSide(accountSet(QStringLiteral("svc%1").arg(round)), "secret\n")};
         },
         [](const NorviProgram &norvi, int round, const QList<Ended> &) {
             const QVariantMap preferences = norvi.preferences();
             EXPECT_EQ(preferences.value(AccountAccount).toString(), QStringLiteral("svc%1").arg(round));
             EXPECT_EQ(preferences.value(ApplicationLaunchDate).toDateTime(), launchDate(round));
         }},
    };
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.what);
        // Each pair gets its own NorviProgram, and its tasksBefore are added through it before the
        // first round.
        NorviProgram norvi;
        for (const QString &name : pair.tasksBefore) {
            ASSERT_EQ(norvi.addTask(name).status, 0);
        }
        // One failed round says enough about a pair; the next pair still runs.
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(round);
            // A new Round per round; the sides are built with the round number so each round's
            // values differ.
            const QList<Ended> ended = Round(norvi).run(pair.sides(norvi, round));
            pair.check(norvi, round, ended);
            // HasFailure covers the whole test so far, so after any failure each later pair runs
            // only its first round.
            if (::testing::Test::HasFailure()) {
                break;
            }
        }
    }
}

TEST(SharedStores, SupportFolderLogsAndTheirFilesArePrivate)
{
    NorviProgram norvi;
    // As an older version left them: readable by every local user.
    ASSERT_TRUE(QDir().mkpath(logsFolder(norvi)));
    // Qt permission flags in hex: full rights for the owner and group and others may read and
    // enter the folders.
    ASSERT_TRUE(QFile::setPermissions(dataFolder(norvi), QFileDevice::Permissions(0x7755)));
    ASSERT_TRUE(QFile::setPermissions(logsFolder(norvi), QFileDevice::Permissions(0x7755)));
    ASSERT_EQ(norvi.addTask(QStringLiteral("P")).status, 0);
    // One peer writes one log record; saving it must make the folders and files private again.
    Round(norvi).run({peerSide(QStringLiteral("log-record"), QStringLiteral("P"), QStringLiteral("private"))});

    EXPECT_EQ(fileMode(dataFolder(norvi)), 0700);
    EXPECT_EQ(fileMode(logsFolder(norvi)), 0700);
    // Files written by norvi and by the peer's log save; each must end up readable by the owner
    // only.
    const QStringList files{dataFolder(norvi) + QStringLiteral("/tasks.plist"),
                            dataFolder(norvi) + QStringLiteral("/stores.lock"),
                            logsFolder(norvi) + QStringLiteral("/lastlog.xml")};
    for (const QString &file : files) {
        EXPECT_EQ(fileMode(file), 0600) << file.toStdString();
    }
    const QFileInfoList monthly = QDir(logsFolder(norvi)).entryInfoList({QStringLiteral("*-*.xml")});
    // One record was written, so one monthly file exists.
    ASSERT_EQ(monthly.size(), 1);
    EXPECT_EQ(fileMode(monthly.first().absoluteFilePath()), 0600);
}

// A damaged file is kept under a numbered name, never over an earlier copy,
// and the program that found it says so once.
TEST(SharedStores, DamagedFilesAreKeptAsideAndTold)
{
    struct Case {
        const char *what;
        // A member function pointer, so one loop checks either file.
        QString (NorviProgram::*file)() const;
        std::function<QStringList(const NorviProgram &, int)> command;
        QByteArray input;
    };
    const QList<Case> cases{
        {"task list", &NorviProgram::tasksFile,
         [](const NorviProgram &norvi, int n) { return taskAdd(norvi, QStringLiteral("After%1").arg(n)); }, {}},
        {"preferences", &NorviProgram::preferencesFile,
         [](const NorviProgram &, int) {
             return QStringList{QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")};
         },
         "2468\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NorviProgram norvi;
        // Called through the member pointer to get the file's path.
        const QString path = (norvi.*(c.file))();
        for (int n = 1; n <= 2; ++n) {
            // An unfinished plist that cannot be read; the number makes each damaged copy
            // distinct, so the check can tell which one was kept.
            const QByteArray damaged = "<plist><dict><key>damage " + QByteArray::number(n);
            ASSERT_TRUE(writeBytes(path, damaged));
            const NorviResult changed = norvi.run(c.command(norvi, n), c.input);
            ASSERT_EQ(changed.status, 0) << changed;
            // The first damaged file takes the plain .unreadable name; the second, finding it
            // taken, gets the number 2, so the first copy is not overwritten.
            const QString kept = n == 1 ? path + QStringLiteral(".unreadable")
                                        : QStringLiteral("%1.%2.unreadable").arg(path).arg(n);
            // The kept path is named exactly once on stderr.
            EXPECT_EQ(changed.err.count(kept), 1) << changed;
            EXPECT_EQ(fileBytes(kept), damaged);
            // The file written in place of the damaged one is private.
            EXPECT_EQ(fileMode(path), 0600);
        }
        EXPECT_EQ(fileBytes(path + QStringLiteral(".unreadable")), "<plist><dict><key>damage 1")
            << "the first copy stays";
        // Told once: the next program finds a readable file.
        const NorviResult shown = norvi.run({QStringLiteral("task"), QStringLiteral("list")});
        EXPECT_FALSE(shown.err.contains(QStringLiteral("unreadable"))) << shown;
    }
    NorviProgram norvi;
    // A damaged list in a fresh program: adding a task gives a list of that one task.
    ASSERT_TRUE(writeBytes(norvi.tasksFile(), "<plist><dict><key>damage"));
    ASSERT_EQ(norvi.addTask(QStringLiteral("Kept")).status, 0);
    EXPECT_EQ(norvi.tasks().size(), 1);
}

// A save that cannot be made fails the command with the reason, and the
// command does not claim otherwise.
TEST(SharedStores, ATaskListThatCannotBeWrittenFailsTheCommand)
{
    NorviProgram norvi;
    // A folder where the file should be: nothing can be renamed over it.
    ASSERT_TRUE(QDir().mkpath(norvi.tasksFile()));
    const NorviResult added = norvi.addTask(QStringLiteral("Lost"));
    EXPECT_EQ(added.status, 1) << added;
    EXPECT_TRUE(added.err.contains(QStringLiteral("The task list could not be saved"))) << added;
    EXPECT_FALSE(added.out.contains(QStringLiteral("Added task"))) << added;
    // The save failed without moving or removing the folder.
    EXPECT_TRUE(QFileInfo(norvi.tasksFile()).isDir()) << "nothing was moved or replaced";
}

// A program that waits for the lock longer than a few seconds says so, and
// goes on once the lock is free.
TEST(SharedStores, AProgramWaitingForTheLockSaysSo)
{
    NorviProgram norvi;
    ASSERT_EQ(norvi.addTask(QStringLiteral("First")).status, 0);
    // The test itself holds stores.lock, as another program would.
    const QString lockFile = dataFolder(norvi) + QStringLiteral("/stores.lock");
    // O_CLOEXEC keeps the descriptor, and with it the flock, from being inherited by the norvi
    // process started below.
    const int held = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // Nothing else holds the lock here, so the blocking exclusive flock returns at once.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    QProcess waiting;
    norvi.start(waiting, {QStringLiteral("pin"), QStringLiteral("set"), QStringLiteral("--stdin")});
    waiting.write("5555\n");
    waiting.closeWriteChannel();
    // Reading stderr, so waitForReadyRead wakes on the waiting message.
    waiting.setReadChannel(QProcess::StandardError);
    QByteArray errors;
    // Reads until the message appears or 60 seconds pass with no output.
    while (!errors.contains("Waiting for another program") && waiting.waitForReadyRead(60000)) {
        errors += waiting.readAllStandardError();
    }
    EXPECT_TRUE(errors.contains("Waiting for another program")) << errors.toStdString();
    EXPECT_EQ(waiting.state(), QProcess::Running) << "it waits while the lock is held";
    // The PIN is not saved while the lock is held.
    EXPECT_TRUE(norvi.preferences().value(AccountPinCode).isNull());

    ::close(held);
    // Closing the only descriptor released the flock, so the command can go on and finish.
    ASSERT_TRUE(waiting.waitForFinished(60000));
    EXPECT_EQ(waiting.exitCode(), 0);
    EXPECT_EQ(norvi.preferences().value(AccountPinCode).toString(), QStringLiteral("5555"));
    // The task list was not changed by the PIN command.
    EXPECT_EQ(norvi.tasks().size(), 1);
}

// The peer of ChangesMadeAtOnceAreAllKept: this test program started again
// with NORVI_STORE_PEER set.
TEST(StorePeer, LoadsWaitsAndSavesOneChange)
{
    // Without the variable this is an ordinary run of the tests, and the peer test does nothing.
    const QString action = qEnvironmentVariable("NORVI_STORE_PEER");
    if (action.isEmpty()) {
        GTEST_SKIP() << "runs only as a peer program of the shared stores tests";
    }
    // The homes of the norvi program of the test, before any store reads them.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        // Puts back the norvi program's homes that Round passed under prefixed names.
        qputenv(name, qgetenv(QByteArray(QByteArray("NORVI_STORE_PEER_") + name).constData()));
    }
    const QString taskName = qEnvironmentVariable("NORVI_STORE_PEER_TASK");
    const QString value = qEnvironmentVariable("NORVI_STORE_PEER_VALUE");

    // Getting the managers and logs loads the stores here, before the marker, so this copy
    // predates every other side's save.
    TasksManager &tasks = TasksManager::sharedManager();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    const std::shared_ptr<Log> monthly = Log::currentLog();
    const std::shared_ptr<Log> latest = Log::lastLog();
    std::fprintf(stdout, "%s\n", PeerLoaded.constData());
    // Flushed so Round sees the marker through the pipe at once.
    std::fflush(stdout);
    std::string go;
    // Blocks until Round writes "go" and closes stdin.
    std::getline(std::cin, go);
    ASSERT_EQ(go, "go");

    // Looked up in the copy loaded before "go".
    Task *task = tasks.taskWithName(taskName);
    if (action == QStringLiteral("task-setting")) {
        ASSERT_NE(task, nullptr);
        task->setPaths({value});
        ASSERT_TRUE(tasks.saveTasksSettings());
    } else if (action == QStringLiteral("task-add")) {
        // Loaded before the other program saved: only the save finds the name taken.
        ASSERT_EQ(task, nullptr);
        Task *added = Task::withName(taskName);
        added->setPaths({QDir::homePath()});
        tasks.insertTask(added);
        // The save's result is printed rather than asserted, so a refusal still lets the peer pass
        // and the pair's check judges it.
        const bool saved = tasks.saveTasksSettings();
        std::fprintf(stdout, "%s\n", (saved ? PeerAdded : PeerRefused).constData());
    } else if (action == QStringLiteral("task-results")) {
        ASSERT_NE(task, nullptr);
        // As a run hands its results back: from its own copy of the task.
        Task copy(task->dictionary());
        copy.setState(value);
        copy.setLastExecution(QDateTime::currentDateTimeUtc());
        task->importResultsFromTask(&copy);
        ASSERT_TRUE(tasks.saveTasksResults());
    } else if (action == QStringLiteral("log-record")) {
        LogAdditions::addDetailLine(monthly->createBackupWithName(taskName), value);
        ASSERT_TRUE(monthly->save());
        latest->taskWithName(taskName);
        ASSERT_TRUE(latest->save());
    } else if (action == QStringLiteral("launch-date")) {
        // The value is the seconds of launchDate, read back as UTC so it matches the check.
        preferences.setLaunchDate(QDateTime::fromSecsSinceEpoch(value.toLongLong(), Qt::UTC));
    } else {
        FAIL() << "unknown action " << action.toStdString();
    }
}
