/*
 * Turns every delegate callback into an Event appended to events, then lets tests wait for events
 * by name. waitFor keeps a cursor, m_taken, just past the last event it matched, so successive
 * waits for the same name find successive events, and last() returns the one just matched. record
 * also keeps offMainThread sticky and calls onEvent after storing.
 */
#include "SessionRecorder.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

bool SessionRecorder::waitFor(const QString &name, int timeoutMilliseconds)
{
    // Scans only events after the cursor; a match moves the cursor just past it, so an event is
    // taken at most once.
    const auto found = [&] {
        for (int index = m_taken; index < events.size(); ++index) {
            if (events.at(index).name == name) {
                m_lastFound = index;
                m_taken = index + 1;
                return true;
            }
        }
        return false;
    };
    // Checks once before waiting, so a timeout of 0 still finds an event already recorded;
    // qWaitFor processes events meanwhile so callbacks can arrive.
    return found() || QTest::qWaitFor(found, timeoutMilliseconds);
}

int SessionRecorder::count(const QString &name) const
{
    // Counts every event of that name, whether waitFor took it or not.
    return int(std::count_if(events.cbegin(), events.cend(), [&](const Event &event) { return event.name == name; }));
}

void SessionRecorder::record(const QString &name, const QString &subject, const QString &error,
                             const QVariantList &contents)
{
    // Once true it stays true, so a single off-thread callback is remembered.
    offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    events.append({name, subject, error, contents});
    if (onEvent) {
        // Passes the stored copy, the same one later found in events.
        onEvent(events.last());
    }
}

void SessionRecorder::connectionDidConnect(NorviConnection *)
{
    record(QStringLiteral("connectionDidConnect"));
}

void SessionRecorder::connectionDidFailToConnectWithError(NorviConnection *, const QString &error)
{
    record(QStringLiteral("connectionDidFailToConnectWithError"), QString(), error);
}

void SessionRecorder::connectionDidDisconnect(NorviConnection *)
{
    record(QStringLiteral("connectionDidDisconnect"));
}

void SessionRecorder::connectionDidReceiveError(NorviConnection *, const QString &error)
{
    record(QStringLiteral("connectionDidReceiveError"), QString(), error);
}

void SessionRecorder::connectionDidDownloadFile(NorviConnection *, const QString &file, const QString &error)
{
    record(QStringLiteral("connectionDidDownloadFile"), file, error);
}

void SessionRecorder::connectionDidUploadFile(NorviConnection *, const QString &file, const QString &error)
{
    record(QStringLiteral("connectionDidUploadFile"), file, error);
}

void SessionRecorder::connectionDidFetchContents(NorviConnection *, const QVariantList &contents,
                                                 const QString &directory, const QString &error)
{
    record(QStringLiteral("connectionDidFetchContents"), directory, error, contents);
}

void SessionRecorder::connectionDidDeletePath(NorviConnection *, const QString &path, const QString &error)
{
    record(QStringLiteral("connectionDidDeletePath"), path, error);
}
