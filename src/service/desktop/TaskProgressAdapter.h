#pragma once

#include "engine/RunProgress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class BackupServiceDelegate;
class BackupRun;
class NorviConnection;

// Reads where the service's run stands from the run and its task (the
// action, the progress, the counters and the session's busy flag) and says it
// as one RunProgress value, which is all the views know of a run.
class TaskProgressAdapter : public QObject
{
    Q_OBJECT

public:
    explicit TaskProgressAdapter(BackupServiceDelegate &service, QObject *parent = nullptr);

Q_SIGNALS:
    void progressChanged(const RunProgress &progress);

private:
    void serviceTaskDidChange();
    void connectionDidChange();
    void update();

    BackupServiceDelegate &m_service;
    QPointer<BackupRun> m_run;
    QPointer<NorviConnection> m_connection;
    // Since the first file was checked, for the speed and the time left.
    QElapsedTimer m_checking;
    quint64 m_checkedAtStart = 0;
};
