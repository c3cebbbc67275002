// Prints the peak memory of mailing the report of one run record to the local storage's mail relay:
//
//   report_mail_bench [lines]     (default: 100000)
//
// The record gets that many detail lines like those of uploaded files (about 100 bytes each); the
// high-water mark starts again just before the report mail is sent and is read once the relay has
// answered, beside what the process held before sending. Needs root (the local storage runs sshd
// in a chroot); no script runs it.

#include "LocalStorage.h"
#include "RunMemory.h"
#include "engine/ReportMail.h"
#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "preferences/PreferencesManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    // As every program does: the figures are those of norvi run.
    ApplicationAdditions::returnLargeBuffersToSystem();
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const int lines = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    // Preferences, logs and scratch files go to throw-away folders.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    LocalStorage storage;
    if (!storage.isRunning()) {
        std::fprintf(stderr, "no local storage: %s\n", qPrintable(storage.errorString()));
        return 1;
    }
    storage.useAsAccount();
    const QString taskName = QStringLiteral("many-lines");

    const LogElement record = Log::currentLog()->createBackupWithName(taskName);
    for (int i = 0; i < lines; ++i) {
        LogAdditions::addDetailLine(record, QStringLiteral("/home/ann/Documents/group%1/folder%2/file%3.txt "
                                                           "successfully saved (%4 B)")
                                                .arg(i / 2000, 4, 10, QLatin1Char('0'))
                                                .arg(i / 100, 5, 10, QLatin1Char('0'))
                                                .arg(i, 6, 10, QLatin1Char('0'))
                                                .arg(200 + i % 400));
    }
    Log::currentLog()->save();
    ApplicationAdditions::returnFreedMemoryToSystem();

    RunMemory::resetPeakMemory();
    const double before = RunMemory::peakMemoryMiB();
    QPointer<ReportMail> mail = ReportMail::send(PreferencesManager::sharedManager().account(), taskName, record);
    QEventLoop loop;
    QObject::connect(mail, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (mail) {
        loop.exec();
    }
    const double peak = RunMemory::peakMemoryMiB();

    const QList<LocalStorage::Request> requests = storage.receivedRequests(QStringLiteral("/api_smtp_relay.php"));
    if (requests.size() != 1) {
        std::fprintf(stderr, "the relay received %lld requests\n", static_cast<long long>(requests.size()));
        return 1;
    }
    std::printf("lines %d body %.1f MiB resident before sending %.1f MiB peak while sending %.1f MiB (+%.1f)\n", lines,
                double(requests.first().body.size()) / (1024.0 * 1024.0), before, peak, peak - before);
    return 0;
}
