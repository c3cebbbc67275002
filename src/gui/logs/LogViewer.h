#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <memory>

class Log;
class LogElement;
class QTreeWidget;
class QTreeWidgetItem;

// The window that shows one log file (a monthly log or "lastlog.xml") as a
// tree of its elements. At most one window per file: asking again for an open
// file gives its window back; a closed window is forgotten, so the next one
// reads the file anew.
class LogViewer : public QWidget
{
    Q_OBJECT

public:
    // The open viewer of that file, or a new one that has read it. The caller
    // shows it.
    static LogViewer *logViewerForPath(const QString &path);
    // The viewers open now, by file path.
    static QList<LogViewer *> openViewers();

    ~LogViewer() override;

    const std::shared_ptr<Log> &log() const { return m_log; }
    QTreeWidget *tree() const { return m_tree; }

    // "May 2011" in the user's language: the menu of the logs and the titles.
    static QString titleForMonth(const QDate &month);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit LogViewer(std::shared_ptr<Log> log);
    void forget();
    void expandLatest(QTreeWidgetItem *item);
    void addChildren(QTreeWidgetItem *item, const LogElement &element);

    std::shared_ptr<Log> m_log;
    QTreeWidget *m_tree;
};
