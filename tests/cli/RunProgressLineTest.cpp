#include "LocalStorage.h"
#include "QtPrinters.h"
#include "RandomBytes.h"
#include "SharedLocalStorage.h"

#include "Console.h"
#include "ProgressDisplay.h"
#include "engine/TaskRunner.h"
#include "platform/StringAdditionsSizes.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"
#include "transfer/SFTPWorker.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds the upload of one file at chosen points, in bytes the server has
// taken, until the test lets it go on. Uploads of other files pass.
class UploadHolds
{
public:
    UploadHolds(const QString &fileName, QList<quint64> points) : m_state(std::make_shared<State>())
    {
        m_state->points = std::move(points);
        // The seam may outlive this object on the worker: it holds the state, not this.
        SFTPWorker::setUploadSeam([state = m_state, fileName](const QString &remotePath, quint64 sent) {
            if (!remotePath.contains(fileName)) {
                return;
            }
            std::unique_lock lock(state->mutex);
            if (state->ending || state->next >= state->points.size() || sent < state->points.at(state->next)) {
                return;
            }
            ++state->next;
            state->heldAt = sent;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->heldAt || state->ending; });
        });
    }
    ~UploadHolds()
    {
        SFTPWorker::setUploadSeam({});
        const std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
        m_state->changed.notify_all();
    }

    // The bytes sent where the upload is held now; none while it goes.
    std::optional<quint64> heldAt() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->heldAt;
    }
    void release()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->heldAt.reset();
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QList<quint64> points;
        qsizetype next = 0;
        std::optional<quint64> heldAt;
        bool ending = false;
    };
    std::shared_ptr<State> m_state;
};

// The last line written on a buffer.
QString lastLine(const QBuffer &buffer)
{
    const QStringList lines = QString::fromUtf8(buffer.data()).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast();
}

} // namespace

// One large file: while it goes up, the run's progress and the line norvi
// shows give the bytes of it sent so far, held at two points of its upload.
TEST(RunProgressLine, MovesDuringTheUploadOfOneLargeFile)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << qPrintable(storage.errorString());
    storage.useAsAccount();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setPinCode(u"2468"_s);
    preferences.setSaveKeyOnServer(false);
    preferences.setSendLogs(false);

    QTemporaryDir folder;
    const quint64 size = 8 << 20;
    const QString large = folder.filePath(u"large.bin"_s);
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(randomBytes(qsizetype(size), 9)), qint64(size));
    file.close();
    const QString taskName = u"ProgressLine"_s;
    TasksManager &store = TasksManager::sharedManager();
    store.insertTask(new Task(QVariantMap{{TaskName, taskName}, {TaskPaths, QStringList{folder.path()}}}));

    UploadHolds holds(u"large.bin"_s, {size / 4, size * 3 / 4});
    QBuffer output;
    QBuffer errors;
    output.open(QIODevice::WriteOnly);
    errors.open(QIODevice::WriteOnly);
    Console console(nullptr, &output, &errors, false);
    ProgressDisplay display(console);
    // The session's bytes moved when the run last published its progress: the
    // run publishes at most every so often, so a progress read right after the
    // hold may still be the one from before it.
    std::optional<quint64> publishedAt;
    TaskRunner runner;
    display.follow(runner);
    QObject::connect(&runner, &TaskRunner::progressChanged, &runner, [&] {
        const NorviConnection *session = runner.run() ? runner.run()->connection() : nullptr;
        publishedAt = session ? std::optional(session->bytesMoved()) : std::nullopt;
    });
    std::optional<BackupRun::Outcome> outcome;
    QObject::connect(&runner, &TaskRunner::ended, [&](BackupRun::Outcome ended) { outcome = ended; });
    ASSERT_EQ(runner.start(taskName), TaskRunner::Start::Started);

    struct Seen {
        quint64 sent;
        RunProgress progress;
        QString line;
    };
    QList<Seen> seen;
    for (int point = 0; point < 2; ++point) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(QTest::qWaitFor([&] { return holds.heldAt().has_value() || outcome; }, 120000));
        ASSERT_FALSE(outcome) << "the run ended before its upload was held";
        const quint64 sent = *holds.heldAt();
        // Held: nothing moves until the test lets go, so the run's last word,
        // given once the session stands at the hold, and the line must come to
        // say where the upload stands.
        const NorviConnection *session = runner.run()->connection();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->bytesMoved() == sent; }, 60000))
            << session->bytesMoved() << " of " << sent;
        const auto expectedLine = [&] {
            const RunProgress &progress = runner.progress();
            console.err().flush();
            return QStringLiteral("[%1%] %2")
                .arg(int(float(progress.fraction * 100.0)), 3)
                .arg(ProgressDisplay::textOf(progress));
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return publishedAt == sent && lastLine(errors) == expectedLine(); }, 60000))
            << "published at " << publishedAt.value_or(0) << " of " << sent << "\n"
            << qPrintable(lastLine(errors)) << "\n"
            << qPrintable(expectedLine());
        seen.append({sent, runner.progress(), lastLine(errors)});
        holds.release();
    }

    const Seen &first = seen.at(0);
    const Seen &second = seen.at(1);
    for (const Seen &held : seen) {
        EXPECT_EQ(held.progress.phase, RunProgress::Phase::Upload);
        EXPECT_EQ(held.progress.currentFile, large);
        EXPECT_EQ(held.progress.currentFileBytes, size);
        EXPECT_LT(held.progress.currentFileBytesDone, size) << "the file is not done yet";
        // The archive of random bytes is the file's size and a little more.
        EXPECT_NEAR(double(held.progress.currentFileBytesDone), double(held.sent), double(size) / 100);
        EXPECT_EQ(held.progress.bytesDone, held.progress.currentFileBytesDone) << "the only file of the run";
        EXPECT_EQ(held.progress.filesDone, 0);
        EXPECT_EQ(held.progress.filesToBackup, 1);
        const QString bytes = QStringLiteral("(%1 of %2)").arg(
            StringAdditions::byteSizeWithULongLong(held.progress.currentFileBytesDone),
            StringAdditions::byteSizeWithULongLong(size));
        EXPECT_TRUE(held.line.contains(bytes)) << qPrintable(held.line);
    }
    EXPECT_GT(second.progress.currentFileBytesDone, first.progress.currentFileBytesDone);
    EXPECT_GT(second.progress.fraction, first.progress.fraction);
    EXPECT_NE(second.line, first.line);

    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 120000));
    EXPECT_EQ(*outcome, BackupRun::Outcome::Succeeded) << qPrintable(QString::fromUtf8(errors.data()));
    if (Task *stored = store.taskWithName(taskName)) {
        store.removeTask(stored);
    }
}
