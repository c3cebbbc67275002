/*
 * Sends a large report through ReportMail to a local storage server and checks that the relay
 * receives exactly the form body built in memory from the same fields. The test writes 30000
 * detail lines, waits for the mail object to delete itself, and looks only at requests that
 * arrived after the send. It then rebuilds the login, task, localized subject, report and MD5 key,
 * and compares the length header and the body byte for byte.
 */
#include "engine/ReportMail.h"
#include "LocalStorage.h"
#include "QtPrinters.h"
#include "SharedLocalStorage.h"
#include "archives/StringAdditionsDigest.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/Localization.h"
#include "web/URLRequest.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Relay = u"/api_smtp_relay.php"_s;

QByteArray headerOf(const LocalStorage::Request &request, const QString &name)
{
    // Header names are matched without regard to case; a missing header gives an empty array.
    for (const auto &[headerName, value] : request.headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0) {
            return value.toUtf8();
        }
    }
    return QByteArray();
}

} // namespace

// The report of a run of many files is written into the mail as it goes; the
// relay gets the very bytes of the form made in memory from the whole report
// and its key, as the mail was made before.
TEST(ReportMail, ALongReportReachesTheRelayAsTheFormMadeInMemory)
{
    LocalStorage &storage = sharedLocalStorage();
    ASSERT_TRUE(storage.isRunning()) << qPrintable(storage.errorString());
    storage.useForSession();
    const QString task = u"Mailed \u00e9t\u00e9"_s;
    const LogElement record = Log::currentLog()->createBackupWithName(task);
    for (int i = 0; i < 30000; ++i) {
        LogAdditions::addDetailLine(
            record,
            u"/home/ann/Caf\u00e9/\u6587\u66f8/file%1.txt successfully saved (%2 B)"_s.arg(i).arg(200 + i % 400));
    }
    LogAdditions::addSummaryLine(record, u"00:01:05"_s, u"Time :"_s);
    // Counted before sending, so requests left by earlier tests are not compared.
    const qsizetype before = storage.receivedRequests(Relay).size();

    QPointer<ReportMail> mail = ReportMail::send(u"ann"_s, task, record);
    // The pointer turns null once the mail deletes itself, which the test treats as the end of the
    // send; qWaitFor keeps the event loop turning meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mail.isNull(); }, 60000)) << "the relay never answered";
    const QList<LocalStorage::Request> requests = storage.receivedRequests(Relay).mid(before);
    ASSERT_EQ(requests.size(), 1);

    const QString report = LogAdditions::report(record);
    const QString subject = localized("Report of task", task);
    const QVariantMap fields{{u"login"_s, u"ann"_s},
                             {u"tache"_s, task},
                             {u"objet"_s, subject},
                             {u"message"_s, report},
                             {u"key"_s, StringAdditions::MD5(u"*%1%2%3*"_s.arg(task, subject, report))}};
    const QByteArray expected = URLRequest::withPOSTParameters(u"http://127.0.0.1/"_s, fields).body();
    // Guards that the form is large enough to be worth streaming.
    ASSERT_GT(expected.size(), 2 * 1024 * 1024);
    ASSERT_EQ(report.count(u" successfully saved "_s), 30000);
    EXPECT_EQ(headerOf(requests.first(), u"Content-Length"_s), QByteArray::number(expected.size()));
    EXPECT_EQ(requests.first().body.size(), expected.size());
    // A plain boolean check keeps a failure from printing megabytes of body.
    EXPECT_TRUE(requests.first().body == expected) << "the relay got other bytes than the form made in memory";
    LogAdditions::finishRecord(record);
}
