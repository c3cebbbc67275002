/*
 * Feeds RunProgress values to a shown ProgressWindow and reads back its widgets: the bar's range
 * and value, the files, bytes, speed and time-left labels, the action label's text and tooltip,
 * and whether the stop button is enabled. uploading() builds one fully determinate upload value,
 * and the cases change it a field or two at a time. One window takes the cases in sequence, so
 * each case also checks that nothing shown for the case before it lingers.
 */
#include "progress/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The progress window shows RunProgress values, offscreen.

using namespace Qt::Literals::StringLiterals;

namespace {

// A quarter-done upload: 12 of 48 files, 3 MiB of 12 MiB sent at 512 KiB/s with 18 s left. The
// sizes are binary multiples, which the window prints as MB and KB with one decimal for the byte
// counts.
RunProgress uploading()
{
    RunProgress progress;
    progress.taskName = u"Documents"_s;
    progress.phase = RunProgress::Phase::Upload;
    progress.action = u"Uploading /home/ann/letters/ann.txt"_s;
    progress.determinate = true;
    progress.fraction = 0.25;
    progress.filesDone = 12;
    progress.filesToBackup = 48;
    progress.bytesDone = 3 * 1024 * 1024;
    progress.bytesToSend = 12 * 1024 * 1024;
    progress.bytesPerSecond = 512 * 1024;
    progress.secondsLeft = 18;
    return progress;
}

TEST(ProgressWindowTest, ShowsWhatTheValueSays)
{
    struct Case {
        const char *what;
        RunProgress progress;
        int maximum; // 0: the busy bar
        int value;
        QString files, bytes, speed, timeLeft;
        bool stoppable;
    };
    // A default value apart from phase and action: no file counts, so files, speed and time left
    // show a dash while bytes show 0 B.
    RunProgress connecting;
    connecting.phase = RunProgress::Phase::Connecting;
    connecting.action = u"Connecting..."_s;
    RunProgress reconnecting = uploading();
    reconnecting.phase = RunProgress::Phase::Reconnecting;
    // Indeterminate: the bar turns busy while the upload's counts stay shown. A speed of 0 and a
    // negative time left both show as a dash.
    reconnecting.determinate = false;
    reconnecting.bytesPerSecond = 0;
    reconnecting.secondsLeft = -1;
    RunProgress overFull = uploading();
    // 1.5 would put the bar at 1500 of 1000; the expected value stops at the maximum.
    overFull.fraction = 1.5;
    RunProgress ended = uploading();
    // Only the phase changes: every figure stays as in the upload case, but the stop button is
    // disabled.
    ended.phase = RunProgress::Phase::Ended;

    // A determinate bar runs to 1000 with the fraction scaled by it: 0.25 gives 250.
    const QList<Case> cases = {
        {"connecting", connecting, 0, -1, u"–"_s, u"0 B"_s, u"–"_s, u"–"_s, true},
        {"uploading", uploading(), 1000, 250, u"12 of 48"_s, u"3.0 MB of 12.0 MB"_s, u"512 KB/s"_s, u"00:00:18"_s,
         true},
        {"waiting to reconnect", reconnecting, 0, -1, u"12 of 48"_s, u"3.0 MB of 12.0 MB"_s, u"–"_s, u"–"_s, true},
        {"never past the end", overFull, 1000, 1000, u"12 of 48"_s, u"3.0 MB of 12.0 MB"_s, u"512 KB/s"_s,
         u"00:00:18"_s, true},
        {"ended", ended, 1000, 250, u"12 of 48"_s, u"3.0 MB of 12.0 MB"_s, u"512 KB/s"_s, u"00:00:18"_s, false},
    };
    ProgressWindow window;
    window.setTaskName(u"Documents"_s);
    EXPECT_EQ(window.windowTitle(), u"Documents: backup in progress"_s);
    window.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window.showProgress(c.progress);
        EXPECT_EQ(window.progressBar()->maximum(), c.maximum);
        // A busy bar has range 0 to 0, so its value carries nothing and is not compared.
        if (c.maximum > 0) {
            EXPECT_EQ(window.progressBar()->value(), c.value);
        }
        // The tooltip keeps the full action even when the label's text is shortened.
        EXPECT_EQ(window.actionLabel()->toolTip(), c.progress.action);
        EXPECT_EQ(window.filesLabel()->text(), c.files);
        EXPECT_EQ(window.bytesLabel()->text(), c.bytes);
        EXPECT_EQ(window.speedLabel()->text(), c.speed);
        EXPECT_EQ(window.timeLeftLabel()->text(), c.timeLeft);
        EXPECT_EQ(window.stopButton()->isEnabled(), c.stoppable);
    }
}

TEST(ProgressWindowTest, LongPathIsCutInTheMiddleNotTheWindowWidened)
{
    ProgressWindow window;
    window.show();
    // Width taken after show, so the comparison is against the laid-out window.
    const int width = window.width();
    RunProgress progress = uploading();
    // 467 characters of path, far wider than the window.
    progress.action = u"Uploading /home/ann/"_s + u"very long folder name/"_s.repeated(20) + u"ann.txt"_s;
    window.showProgress(progress);
    EXPECT_EQ(window.width(), width);
    const QString shown = window.actionLabel()->text();
    EXPECT_TRUE(shown.startsWith(u"Uploading /home"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"ann.txt"_s)) << shown.toStdString();
    // U+2026, the horizontal ellipsis, marks where the middle of the path was cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

TEST(ProgressWindowTest, StopButtonAsksToStop)
{
    ProgressWindow window;
    // An upload value first; the first test shows the stop button enabled in that phase.
    window.showProgress(uploading());
    window.show();
    // The spy counts emissions from here on; one click must give exactly one.
    QSignalSpy stop(&window, &ProgressWindow::stopRequested);
    QTest::mouseClick(window.stopButton(), Qt::LeftButton);
    EXPECT_EQ(stop.size(), 1);
}

} // namespace
