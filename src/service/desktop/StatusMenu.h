#pragma once

#include "engine/RunProgress.h"

#include <QObject>
#include <QString>

#include <memory>

class BackupServiceDelegate;
class QAction;
class QMenu;
class Task;

// The menu of the status icon. Its first line tells what runs now or how the
// last backup went; the tasks entry starts any task ("Backup now") or stops
// the running one; the logs submenu lists the monthly logs, newest first,
// read each time it opens; fixed entries open the settings program and the
// explorer, and quit.
class StatusMenu : public QObject
{
    Q_OBJECT

public:
    explicit StatusMenu(BackupServiceDelegate &service, QObject *parent = nullptr);
    ~StatusMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    QAction *infoMenuItem() const { return m_infoMenuItem; }
    QAction *tasksMenuItem() const { return m_tasksMenuItem; }
    QMenu *logsMenu() const { return m_logsMenu; }
    QAction *updateMenuItem() const { return m_updateMenuItem; }

    void updateInfoMenuItem();
    void updateTasksMenuItem();
    // Refills the logs submenu; any other menu is left alone.
    void menuNeedsUpdate(QMenu *menu);

    // The running task's action on the first line.
    void showProgress(const RunProgress &progress);
    // The last backup on the first line, or why the run did not complete.
    void runDidEnd(Task *task, int runState);
    // Tells of a newer version on a line of its own.
    void showAvailableUpdate(const QString &version);

Q_SIGNALS:
    void progressWindowRequested();
    void logRequested(const QString &path);
    void preferencePaneRequested();
    void explorerRequested();
    void quitRequested();

private:
    BackupServiceDelegate &m_service;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_infoMenuItem;
    QAction *m_tasksMenuItem;
    QMenu *m_logsMenu;
    QAction *m_updateMenuItem;
};
