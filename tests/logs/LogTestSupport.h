#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Shared by the log tests: a clean logs folder, local-time instants for the
// settable clock, and Python's XML parser as a second reader of our files.
namespace LogTestSupport {

// Empties the logs folder and returns its path.
QString cleanLogsDirectory();

// An instant given in local time, so that the texts written from it do not
// depend on the machine's time zone.
QDateTime localInstant(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// The file as read by /usr/bin/python3's xml.etree: {"declaration": first
// line, "root": {"tag", "attrib", "text", "children"}}. Empty on failure.
QJsonObject readWithPython(const QString &path);

// Account "ann" on server "s12", 5 GiB used of unlimited space, renewal on
// 31 March 2012.
void setSampleAccount();

QByteArray fileBytes(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace LogTestSupport

// A clean logs folder and the clock set to 14-05-2011 10:00:00 local time.
class LogsFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString logPath(const QString &name) const { return logs + QLatin1Char('/') + name; }

    QString logs;
};
