#include "LogViewer.h"

#include "logs/Log.h"
#include "logs/LogAdditions.h"
#include "logs/LogElement.h"
#include "platform/Localization.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Holds each viewer while its window is open.
QHash<QString, LogViewer *> &logViewers()
{
    static QHash<QString, LogViewer *> viewers;
    return viewers;
}

QString titleSuffix(const QString &path)
{
    const QFileInfo file(path);
    const QDate month = Log::monthOfFileName(file.fileName());
    return month.isValid() ? LogViewer::titleForMonth(month) : file.completeBaseName();
}

} // namespace

LogViewer *LogViewer::logViewerForPath(const QString &path)
{
    if (LogViewer *viewer = logViewers().value(path)) {
        return viewer;
    }
    auto *viewer = new LogViewer(Log::withPath(path));
    logViewers().insert(path, viewer);
    return viewer;
}

QList<LogViewer *> LogViewer::openViewers()
{
    return logViewers().values();
}

LogViewer::LogViewer(std::shared_ptr<Log> log)
    : QWidget(nullptr, Qt::Window), m_log(std::move(log)), m_tree(new QTreeWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 (%2)").arg(localized("Log"), titleSuffix(m_log->path())));
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setStretchLastSection(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    resize(640, 480);

    const LogElement root = m_log->rootElement();
    if (!root.isNull()) {
        auto *item = new QTreeWidgetItem(m_tree, {LogAdditions::displayName(root)});
        addChildren(item, root);
        expandLatest(item);
    }
}

LogViewer::~LogViewer()
{
    forget();
}

void LogViewer::expandLatest(QTreeWidgetItem *item)
{
    // Every group down to the runs is open; of the runs, only the latest of
    // each task with its summary, what a person opens the log for.
    item->setExpanded(true);
    const int count = item->childCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *child = item->child(i);
        const QString name = child->data(0, Qt::UserRole).toString();
        if (name == QLatin1String("execution")) {
            if (i == count - 1) {
                expandLatest(child);
            }
        } else if (name == QLatin1String("bilan")) {
            child->setExpanded(true);
        } else if (name == QLatin1String("JTaches") || name == QLatin1String("JTache") ||
                   name == QLatin1String("sauvegardes")) {
            expandLatest(child);
        }
    }
}

void LogViewer::addChildren(QTreeWidgetItem *item, const LogElement &element)
{
    if (LogAdditions::isLeaf(element)) {
        return;
    }
    for (const LogElement &child : element.children()) {
        if (child.isTextNode()) {
            continue;
        }
        auto *childItem = new QTreeWidgetItem(item, {LogAdditions::displayName(child)});
        childItem->setData(0, Qt::UserRole, child.name());
        addChildren(childItem, child);
    }
}

void LogViewer::forget()
{
    // A newer viewer of the same file may hold the entry by now.
    if (logViewers().value(m_log->path()) == this) {
        logViewers().remove(m_log->path());
    }
}

QString LogViewer::titleForMonth(const QDate &month)
{
    // The stand-alone form: some languages inflect a month inside a date.
    const QLocale locale;
    return QStringLiteral("%1 %2").arg(locale.standaloneMonthName(month.month()), QString::number(month.year()));
}

void LogViewer::closeEvent(QCloseEvent *event)
{
    // Forgotten at once, so that asking again reads the file anew.
    forget();
    QWidget::closeEvent(event);
}
