#pragma once

#include "storage/NorviConnectionDelegate.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

// Records what a session tells its client, checking that everything arrives
// on the main thread.
class SessionRecorder : public NorviConnectionDelegate
{
public:
    struct Event {
        QString name;
        // The file, path or directory the callback names, and its error text.
        QString subject;
        QString error;
        QVariantList contents;
    };

    QList<Event> events;
    bool offMainThread = false;
    // Runs inside the callback, after the event was recorded.
    std::function<void(const Event &)> onEvent;

    // Waits for the next event of that name after those already taken; false on timeout.
    bool waitFor(const QString &name, int timeoutMilliseconds = 60000);
    // The event found by the last successful waitFor().
    const Event &last() const { return events.at(m_lastFound); }
    int count(const QString &name) const;

    void connectionDidConnect(NorviConnection *connection) override;
    void connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error) override;
    void connectionDidDisconnect(NorviConnection *connection) override;
    void connectionDidReceiveError(NorviConnection *connection, const QString &error) override;
    void connectionDidDownloadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidUploadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidFetchContents(NorviConnection *connection, const QVariantList &contents, const QString &directory,
                                    const QString &error) override;
    void connectionDidDeletePath(NorviConnection *connection, const QString &path, const QString &error) override;

private:
    void record(const QString &name, const QString &subject = QString(), const QString &error = QString(),
                const QVariantList &contents = {});

    int m_taken = 0;
    int m_lastFound = -1;
};
