/*
 * Helpers for the log tests: they empty the logs folder, turn local wall-clock times into UTC
 * instants for the settable clock, run a Python script as a second reader of a written log, fill
 * the shared preferences with one sample account, and read or write whole files. LogsFolderTest
 * combines the first two, so each test starts with an emptied folder and a fixed clock, and puts
 * the clock back afterwards.
 */
#include "LogTestSupport.h"

#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "preferences/PreferencesManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

namespace LogTestSupport {

QString cleanLogsDirectory()
{
    const QString path = ApplicationAdditions::logsDirectory();
    QDir(path).removeRecursively();
    // The path is asked for again after the removal rather than reusing path, so whatever
    // logsDirectory() does about a missing folder happens before a test writes there.
    return ApplicationAdditions::logsDirectory();
}

QDateTime localInstant(int year, int month, int day, int hour, int minute, int second)
{
    // The result is the same moment in UTC, so 14 May 2011 10:00 local prints back as 10:00 in
    // local time on any machine's zone.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toUTC();
}

QJsonObject readWithPython(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(NORVI_TEST_DIR "/logs/read_log.py"), path});
    // A failed start, a run past 60 s or a non-zero exit code all give an empty object.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        return {};
    }
    // Output that does not parse as a JSON object also ends up as an empty object.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void setSampleAccount()
{
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(QStringLiteral("ann"));
    preferences.setServer(QStringLiteral("s12"));
    preferences.setUsedSpace(5368709120ULL);
    // A maximum of 0 is reported as "Unlimited" in the report test.
    preferences.setMaxSpace(0);
    // The trailing newline is kept on purpose; the report test still expects "31-03-2012", so the
    // reader has to strip it.
    preferences.setRenewalDate(QStringLiteral("2012-03-31\n"));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, which callers can assert against.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failure to open is silent; nothing is written.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

} // namespace LogTestSupport

void LogsFolderTest::SetUp()
{
    logs = LogTestSupport::cleanLogsDirectory();
    // Every detail line carries this time until a test advances the clock.
    Clock::setNow(LogTestSupport::localInstant(2011, 5, 14, 10, 0, 0));
}

void LogsFolderTest::TearDown()
{
    // Without the reset, later tests would keep the fixed or advanced time.
    Clock::reset();
}
