/*
 * Builds the status icon's menu once and keeps its lines current from the task store's and the
 * controller's signals. The first line shows the running action or the latest backup; the tasks
 * entry is a submenu of the stored tasks while idle and a plain stop action while a run goes. The
 * logs submenu is rebuilt each time it opens. Choices that need other windows leave as signals.
 */
#include "StatusMenu.h"

#include "BackupServiceDelegate.h"
#include "StatusImages.h"

#include "ApplicationMenuAdditions.h"
#include "logs/Log.h"
#include "logs/LogViewer.h"
#include "platform/Localization.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"

#include <QAction>
#include <QLocale>
#include <QMenu>

#include <algorithm>

StatusMenu::StatusMenu(BackupServiceDelegate &service, QObject *parent)
    : QObject(parent), m_service(service), m_menu(std::make_unique<QMenu>())
{
    m_infoMenuItem = m_menu->addAction(QString());
    m_infoMenuItem->setObjectName(QStringLiteral("infoMenuItem"));
    // updateInfoMenuItem enables this line only during a run, and the handler checks for one as
    // well.
    connect(m_infoMenuItem, &QAction::triggered, this, [this] {
        if (m_service.currentTask()) {
            Q_EMIT progressWindowRequested();
        }
    });
    m_menu->addSeparator();

    m_tasksMenuItem = m_menu->addAction(QString());
    m_tasksMenuItem->setObjectName(QStringLiteral("tasksMenuItem"));
    // Fires only while the item has no submenu, that is during a run; while idle, choosing it
    // opens the submenu instead.
    connect(m_tasksMenuItem, &QAction::triggered, this, [this] { m_service.stopCurrentTask(); });

    m_logsMenu = m_menu->addMenu(localized("Logs"));
    m_logsMenu->setObjectName(QStringLiteral("logsMenu"));
    connect(m_logsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_logsMenu); });
    // Filled once now, so the submenu has entries the first time it is shown.
    menuNeedsUpdate(m_logsMenu);

    m_menu->addSeparator();
    connect(m_menu->addAction(localized("Open {Application}...")), &QAction::triggered, this,
            &StatusMenu::preferencePaneRequested);
    connect(m_menu->addAction(localized("Show {Explorer}")), &QAction::triggered, this, &StatusMenu::explorerRequested);
    m_updateMenuItem = m_menu->addAction(QString());
    m_updateMenuItem->setEnabled(false);
    m_updateMenuItem->setVisible(false);
    m_menu->addSeparator();
    connect(m_menu->addAction(localized("Quit {Service}")), &QAction::triggered, this, &StatusMenu::quitRequested);
    ApplicationAdditions::updateMenu(m_menu.get());

    connect(&TasksManager::sharedManager(), &TasksManager::tasksChanged, this, &StatusMenu::updateTasksMenuItem);
    // The tasks entry switches at both start and end; the first line is refreshed here only at
    // start, because runDidEnd handles the end.
    connect(&service, &BackupServiceDelegate::currentTaskChanged, this, [this] {
        updateTasksMenuItem();
        if (m_service.currentTask()) {
            updateInfoMenuItem();
        }
    });
    connect(&service, &BackupServiceDelegate::runEnded, this, &StatusMenu::runDidEnd);
    updateInfoMenuItem();
    updateTasksMenuItem();
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::updateInfoMenuItem()
{
    if (const BackupRun *running = m_service.currentRun()) {
        // Early in a run the action is empty, and the task's name is shown instead.
        m_infoMenuItem->setText(running->action().isEmpty() ? m_service.currentTask()->name() : running->action());
        m_infoMenuItem->setEnabled(true);
        return;
    }
    // The latest run; on equal dates the task stored first.
    const Task *latest = nullptr;
    for (const Task *task : TasksManager::sharedManager().tasks()) {
        // Tasks never run have an invalid date and are skipped.
        if (task->lastExecution().isValid() && (!latest || task->lastExecution() > latest->lastExecution())) {
            latest = task;
        }
    }
    if (latest) {
        const QDateTime when = latest->lastExecution().toLocalTime();
        const QLocale locale;
        m_infoMenuItem->setText(localized("Last backup")
                                    .arg(latest->name(),
                                         locale.toString(when.date(), QStringLiteral("dddd dd MMMM yyyy")),
                                         when.time().toString(QStringLiteral("HH:mm"))));
    } else {
        m_infoMenuItem->setText(localized("No recent backup"));
    }
    // Information only while idle: there is no run for a click to show.
    m_infoMenuItem->setEnabled(false);
}

void StatusMenu::updateTasksMenuItem()
{
    if (const Task *running = m_service.currentTask()) {
        m_tasksMenuItem->setText(localized("Stop the task", running->name()));
        if (QMenu *submenu = m_tasksMenuItem->menu()) {
            // Without the submenu, a click on the item triggers it, and that stops the run.
            m_tasksMenuItem->setMenu(static_cast<QMenu *>(nullptr));
            submenu->deleteLater();
        }
        return;
    }
    m_tasksMenuItem->setText(localized("Backup now"));
    m_tasksMenuItem->setEnabled(true);
    QMenu *old = m_tasksMenuItem->menu();
    // Rebuilt on every store change so the names and next-run times stay current; each line is the
    // task's name followed by its next run in local time or "not planned".
    auto *submenu = new QMenu(m_tasksMenuItem->text(), m_menu.get());
    submenu->setObjectName(QStringLiteral("tasksSubmenu"));
    for (const Task *task : TasksManager::sharedManager().tasks()) {
        const QDateTime next = task->nextBackup();
        const QString when =
            next.isValid() ? next.toLocalTime().toString(QStringLiteral("dd/MM/yy HH:mm")) : localized("not planned");
        QAction *item = submenu->addAction(QStringLiteral("%1 (%2)").arg(task->name(), when));
        // By name: the store may have replaced the task object by the time
        // the item is chosen.
        const QString name = task->name();
        connect(item, &QAction::triggered, this, [this, name] { m_service.startTaskWithName(name); });
    }
    m_tasksMenuItem->setMenu(submenu);
    if (old) {
        // Possibly the menu being looked at: not deleted under the user's feet.
        old->deleteLater();
    }
}

void StatusMenu::menuNeedsUpdate(QMenu *menu)
{
    if (menu != m_logsMenu) {
        return;
    }
    m_logsMenu->clear();
    const QMap<QString, QDateTime> logs = Log::availableLogs();
    QList<QString> paths = logs.keys();
    // Newest first by log date; the sort is stable, so logs with equal dates keep the QMap's path
    // order.
    std::stable_sort(paths.begin(), paths.end(),
                     [&logs](const QString &a, const QString &b) { return logs.value(a) > logs.value(b); });
    for (const QString &path : paths) {
        // Each entry is titled by the month of its log's date.
        QAction *item = m_logsMenu->addAction(LogViewer::titleForMonth(logs.value(path).toLocalTime().date()));
        connect(item, &QAction::triggered, this, [this, path] { Q_EMIT logRequested(path); });
    }
    // Qt opens no empty submenu, so it would never be refilled either.
    if (paths.isEmpty()) {
        m_logsMenu->addAction(localized("No logs"))->setEnabled(false);
    }
}

void StatusMenu::showProgress(const RunProgress &progress)
{
    // An empty action keeps the previous text, and nothing is written while idle, when the line
    // shows the last backup.
    if (m_service.currentTask() && !progress.action.isEmpty()) {
        m_infoMenuItem->setText(progress.action);
    }
}

void StatusMenu::runDidEnd(Task *task, int runState)
{
    // The controller already counts as idle while runEnded is delivered, so this writes the
    // last-backup text, which a failure then replaces.
    updateInfoMenuItem();
    // Why it did not go through, rather than the last good run.
    if (!StatusImages::runSucceeded(runState, task)) {
        m_infoMenuItem->setText(task->error());
    }
}

void StatusMenu::showAvailableUpdate(const QString &version)
{
    m_updateMenuItem->setText(localized("Version available", version));
    // Shown but left disabled, since the line only informs.
    m_updateMenuItem->setVisible(true);
}
