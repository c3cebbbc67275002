/*
 * Keeps one XML log file as a libxml2 document and writes it back by merging with whatever the
 * file holds now, so programs sharing the file keep each other's records. Each element made by
 * createBackupWithName, taskWithName or an explorer record is registered as a record with a
 * changed flag and the digest of its last write. Edits mark the enclosing record through
 * noteChange, and detail lines go to a DetailLines scratch store rather than into the document.
 * save hands the records to LogMerge under the stores lock and, once the file is written and
 * checked, stores the new digests and clears the flags. The current month's log and the lastlog
 * file are each cached once per process.
 */
#include "Log.h"

#include "logs/LogAdditions.h"
#include "logs/LogMerge.h"
#include "logs/QuietXmlErrors.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/Localization.h"
#include "platform/SharedFile.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace {

xmlDoc *asDocument(void *document)
{
    return static_cast<xmlDoc *>(document);
}

// libxml2 text is unsigned char; the bytes are passed on unchanged, as UTF-8.
const xmlChar *xmlText(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

// A function-local static: created on first use and shared by every caller for the life of the
// process.
std::shared_ptr<Log> &cachedCurrentLog()
{
    static std::shared_ptr<Log> log;
    return log;
}

std::shared_ptr<Log> &cachedLastLog()
{
    static std::shared_ptr<Log> log;
    return log;
}

QString programVersion()
{
    return QStringLiteral(NORVI_VERSION);
}

QString labelled(const char *label, const QString &value)
{
    return QStringLiteral("%1 : %2").arg(localized(label), value);
}

// The stored text is what the storage's date file held ("%Y-%m-%d", maybe
// with a line break). One that does not read as a date is shown as it is.
QString renewalDateText(const QString &stored)
{
    // Months and days of one or two digits are accepted; text that matches but names no real day,
    // such as day 30 of month 2, is shown as it stands.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("-");
    }
    const QRegularExpressionMatch match = pattern.match(trimmed);
    const QDate date = match.hasMatch()
                           ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
                           : QDate();
    return date.isValid() ? date.toString(QStringLiteral("dd-MM-yyyy")) : trimmed;
}

LogElement lastChildOrNew(const LogElement &parent, const QString &name)
{
    const LogElement child = parent.lastChildElement(name);
    // Reusing the last child of the name makes repeated calls add to one group element instead of
    // making new ones.
    return child.isNull() ? parent.appendChild(name) : child;
}

// The child whose `nom` is name, or a new one of the given element name.
LogElement namedChildOrNew(const LogElement &parent, const QString &elementName, const QString &name)
{
    LogElement child = parent.firstChildElementWithAttribute(QStringLiteral("nom"), name);
    if (child.isNull()) {
        child = parent.appendChild(elementName);
        child.setAttribute(QStringLiteral("nom"), name);
    }
    return child;
}

QString pathInLogsDirectory(const QString &fileName)
{
    return ApplicationAdditions::logsDirectory() + QLatin1Char('/') + fileName;
}

xmlDoc *parse(const QByteArray &bytes)
{
    // libxml2 takes the length as an int; bigger input is treated as unreadable.
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    const QuietXmlErrors quiet;
    xmlDoc *document =
        xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, QuietXmlErrors::ParseOptions);
    // A parse that yields no root element counts as none, so callers get either a document with a
    // root or null.
    if (document && !xmlDocGetRootElement(document)) {
        xmlFreeDoc(document);
        return nullptr;
    }
    return document;
}

// As parse would take the bytes, read as a stream: a month's log of a large
// tree is big, and a whole document of it just for the check would double
// what a read holds.
bool isReadable(const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return false;
    }
    const QuietXmlErrors quiet;
    xmlTextReader *reader =
        xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, QuietXmlErrors::ParseOptions);
    bool hasRoot = false;
    // xmlTextReaderRead gives 1 per node, 0 at the end and -1 on an error. Starting at 1 enters
    // the loop, and a missing reader ends at -1. Only a read that reached the end cleanly and met
    // an element passes.
    int status = reader ? 1 : -1;
    while (status == 1) {
        status = xmlTextReaderRead(reader);
        hasRoot = hasRoot || (status == 1 && xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT);
    }
    xmlFreeTextReader(reader);
    return status == 0 && hasRoot;
}

// The document of the file at path, or null when there is none to read. A
// file that is there but cannot be read or parsed is moved aside first.
xmlDoc *readDocument(const QString &path)
{
    const std::lock_guard lock(FileLock::stores());
    SharedFile file(path, isReadable, QStringLiteral("corrupt"));
    const QByteArray bytes = file.read();
    // No bytes, from a missing file or from one moved aside, gives null, and the constructor then
    // starts an empty document.
    return bytes.isEmpty() ? nullptr : parse(bytes);
}

} // namespace

std::shared_ptr<Log> Log::withPath(const QString &path)
{
    // element() relies on shared_from_this, so a Log must be owned by a shared_ptr. withPath reads
    // the file, while forRecords starts empty and leaves the file to the merge at save.
    return std::shared_ptr<Log>(new Log(path, true));
}

std::shared_ptr<Log> Log::forRecords(const QString &path)
{
    return std::shared_ptr<Log>(new Log(path, false));
}

Log::Log(const QString &path, bool readFile) : m_path(path), m_document(readFile ? readDocument(path) : nullptr)
{
    if (!m_document) {
        m_document = xmlNewDoc(xmlText("1.0"));
    }
}

Log::~Log()
{
    // Finished records were unlinked from the document, so xmlFreeDoc would not reach them.
    for (void *node : m_finished) {
        xmlFreeNode(static_cast<xmlNode *>(node));
    }
    xmlFreeDoc(asDocument(m_document));
}

bool Log::save()
{
    xmlNode *root = xmlDocGetRootElement(asDocument(m_document));
    // A document without a root cannot be read back; there is nothing to keep.
    if (!root) {
        return true;
    }
    std::vector<LogMerge::Record> records;
    for (const Record &record : m_records) {
        // The merge gets the detail lines by pointer; the records keep owning them.
        records.push_back({record.node, record.oneOfItsName, record.written, record.changed, record.lines.get()});
    }
    LogMerge merge(root, std::move(records), m_pruned);
    const std::lock_guard lock(FileLock::stores());
    SharedFile file(m_path, {}, QStringLiteral("corrupt"));
    QFile existing;
    // scan reads the file through to its end; readable is false when there is no file or when scan
    // refuses it.
    const bool readable = file.open(existing, [&](QIODevice &device) { return merge.scan(device); });
    // Nothing left to merge with: this program's copy is the best one.
    const bool wholeDocument = !file.keptAside().isEmpty();
    // Pruned task names only need a write when the file could be read, since only then does it
    // still hold them.
    if (!merge.hasChanges() && !wholeDocument && (!readable || m_pruned.isEmpty())) {
        // Nothing of ours to write, into the file or where it was.
        return true;
    }
    const bool written = file.writeStreamed(
        [&](QIODevice &out) {
            if (!readable) {
                // The old file could not be read, so only this copy is written, whole when the old
                // file was set aside.
                return merge.write(nullptr, out, wholeDocument);
            }
            // Rewound because scan left the file at its end; the output is the existing file
            // merged with this copy.
            return existing.seek(0) && merge.write(&existing, out, false);
        },
        [&](QIODevice &in) { return merge.check(in); });
    if (!written) {
        // On failure the flags and digests stay as they were, so the next save tries the same
        // records again.
        return false;
    }
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        // digests follow the order of the records vector built above, one per record.
        m_records[i].written = merge.digests()[i];
        m_records[i].changed = false;
    }
    m_pruned.clear();
    return true;
}

LogElement Log::addRecord(const LogElement &record, bool oneOfItsName)
{
    // A node already registered is left as it was, its first oneOfItsName included.
    const auto known = std::find_if(m_records.cbegin(), m_records.cend(),
                                    [&](const Record &entry) { return entry.node == record.node(); });
    if (known == m_records.cend()) {
        // A new record starts changed with no digest, so the first save writes it.
        m_records.push_back(Record{record.node(), oneOfItsName, QByteArray(), true, nullptr});
    }
    return record;
}

Log::Record *Log::recordOf(const LogElement &element)
{
    void *const node = element.node();
    // A null node matches no record, not even a record whose node is null.
    const auto found =
        std::find_if(m_records.begin(), m_records.end(), [&](const Record &record) { return node && record.node == node; });
    return found == m_records.end() ? nullptr : &*found;
}

void Log::appendDetailLine(const LogElement &record, const QString &line)
{
    if (Record *own = recordOf(record)) {
        // Created on the first line only, so records without lines have no scratch file.
        if (!own->lines) {
            own->lines = std::make_unique<DetailLines>();
        }
        own->lines->append(line);
        own->changed = true;
    }
}

void Log::finishRecord(const LogElement &record)
{
    Record *own = recordOf(record);
    // Only a record unchanged since its last save can finish; a changed one is left registered.
    if (!own || own->changed) {
        return;
    }
    void *const node = own->node;
    // own points into the vector, so its offset from data() is its index.
    m_records.erase(m_records.begin() + (own - m_records.data()));
    // Out of the document, so that no save writes it again.
    xmlUnlinkNode(static_cast<xmlNode *>(node));
    // Freed only with the log, in the destructor.
    m_finished.push_back(node);
}

void Log::forEachDetailLine(const LogElement &record, const std::function<void(const QString &line)> &visit)
{
    Record *own = recordOf(record);
    if (own && own->lines) {
        own->lines->forEach([&](QByteArrayView line) { visit(QString::fromUtf8(line)); });
    }
}

void Log::noteChange(void *node)
{
    // Walks up from the node and marks only the nearest registered record around it; a node under
    // no record marks nothing.
    for (xmlNode *above = static_cast<xmlNode *>(node); above; above = above->parent) {
        for (Record &record : m_records) {
            if (record.node == above) {
                record.changed = true;
                return;
            }
        }
    }
}

LogElement Log::rootElement()
{
    return element(xmlDocGetRootElement(asDocument(m_document)));
}

LogElement Log::element(void *node)
{
    return node ? LogElement(shared_from_this(), node) : LogElement();
}

LogElement Log::rootOrNew(const QString &rootName)
{
    xmlDoc *document = asDocument(m_document);
    xmlNode *root = xmlDocGetRootElement(document);
    if (!root) {
        // Created only for an empty document; an existing root is returned whatever its name.
        root = xmlNewDocNode(document, nullptr, xmlText(rootName.toUtf8().constData()), nullptr);
        xmlDocSetRootElement(document, root);
    }
    return element(root);
}

void Log::freeNode(void *node)
{
    xmlNode *n = static_cast<xmlNode *>(node);
    // Noted on the parent before the unlink, which clears the node's parent link.
    noteChange(n->parent);
    // Records inside the freed nodes are gone from this program's copy.
    std::erase_if(m_records, [n](const Record &record) {
        for (xmlNode *above = static_cast<xmlNode *>(record.node); above; above = above->parent) {
            if (above == n) {
                return true;
            }
        }
        return false;
    });
    xmlUnlinkNode(n);
    xmlFreeNode(n);
    ++m_generation;
}

QDate Log::monthOfFileName(const QString &fileName)
{
    // One or two month digits, then four year digits; a month such as 13 matches but gives an
    // invalid date.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2})-([0-9]{4})\\.xml$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? QDate(match.captured(2).toInt(), match.captured(1).toInt(), 1) : QDate();
}

QString Log::fileNameForMonth(const QDate &date)
{
    // Always two month digits, so names made here match monthOfFileName.
    return date.toString(QStringLiteral("MM-yyyy")) + QStringLiteral(".xml");
}

std::shared_ptr<Log> Log::currentLog()
{
    std::shared_ptr<Log> &cached = cachedCurrentLog();
    const QDate today = Clock::now().toLocalTime().date();
    if (cached) {
        const QDate month = monthOfFileName(QFileInfo(cached->path()).fileName());
        // A later month stays: the clock may have been set back.
        if (month.isValid() && month >= QDate(today.year(), today.month(), 1)) {
            return cached;
        }
        // The log of an earlier month is saved before it is dropped, so its records reach that
        // month's file.
        cached->save();
        cached.reset();
    }
    // Not read: this program's records join the file at save.
    cached = forRecords(pathInLogsDirectory(fileNameForMonth(today)));
    return cached;
}

std::shared_ptr<Log> Log::lastLog()
{
    std::shared_ptr<Log> &cached = cachedLastLog();
    if (!cached) {
        cached = withPath(pathInLogsDirectory(QStringLiteral("lastlog.xml")));
    }
    // Run on every call, so tasks deleted since the last call drop out; their names wait in
    // m_pruned for the next save to remove them from the file.
    cached->pruneDeletedTasks();
    return cached;
}

void Log::pruneDeletedTasks()
{
    xmlNode *tasks = static_cast<xmlNode *>(rootElement().lastChildElement(QStringLiteral("tacheslog")).node());
    if (!tasks) {
        return;
    }
    const TasksManager &store = TasksManager::sharedManager();
    xmlNode *entry = tasks->children;
    while (entry) {
        // Taken before freeNode frees entry.
        xmlNode *next = entry->next;
        const QString name = element(entry).attribute(QStringLiteral("nom"));
        // Only element nodes are pruned; text and comments between them stay.
        if (entry->type == XML_ELEMENT_NODE && !store.taskWithName(name)) {
            m_pruned.append(name);
            freeNode(entry);
        }
        entry = next;
    }
}

QMap<QString, QDateTime> Log::availableLogs()
{
    QMap<QString, QDateTime> logs;
    const QDir folder(ApplicationAdditions::logsDirectory());
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QDate month = monthOfFileName(entry.fileName());
        if (month.isValid()) {
            // Keyed by absolute path; the value is local midnight of the month's first day, in
            // UTC.
            logs.insert(entry.absoluteFilePath(), QDateTime(month, QTime(0, 0), Qt::LocalTime).toUTC());
        }
    }
    return logs;
}

LogElement Log::createBackupWithName(const QString &name)
{
    const LogElement tasks = lastChildOrNew(rootOrNew(QStringLiteral("journal")), QStringLiteral("JTaches"));
    const LogElement task = namedChildOrNew(tasks, QStringLiteral("JTache"), name);
    // Also for a task element of a file written elsewhere that lacks it.
    const LogElement backups = lastChildOrNew(task, QStringLiteral("sauvegardes"));

    const PreferencesManager &preferences = PreferencesManager::sharedManager();
    // Each run appends a new execution under the task's sauvegardes, so earlier runs stay in the
    // month's file.
    const LogElement execution = backups.appendChild(QStringLiteral("execution"));
    execution.setAttribute(QStringLiteral("date"), LogAdditions::timeStampText(Clock::now()));
    execution.appendChild(QStringLiteral("details"));
    execution.appendChild(QStringLiteral("bilan"));
    execution.appendTextChild(QStringLiteral("version"), QStringLiteral("Version : ") + programVersion());
    execution.appendTextChild(QStringLiteral("versionwin"),
                              QStringLiteral("OS : Linux ") + ApplicationAdditions::systemVersion());
    execution.appendTextChild(QStringLiteral("compte"), labelled("Account", preferences.account()));
    execution.appendTextChild(QStringLiteral("serveur"), labelled("Server", preferences.server()));
    execution.appendTextChild(QStringLiteral("espace_utilise"), labelled("Used space", preferences.spaceInfo()));
    execution.appendTextChild(QStringLiteral("date_renouv"),
                              labelled("Renewal date", renewalDateText(preferences.renewalDate())));
    return addRecord(execution, false);
}

LogElement Log::taskWithName(const QString &name)
{
    const LogElement tasks = lastChildOrNew(rootOrNew(QStringLiteral("lastlog")), QStringLiteral("tacheslog"));
    LogElement task = namedChildOrNew(tasks, QStringLiteral("tachelog"), name);
    // Emptied so that the entry holds the newest run only; it is registered with oneOfItsName
    // true, unlike executions.
    task.removeAllChildren();

    const quint64 usedSpace = PreferencesManager::sharedManager().usedSpace();
    task.appendChild(QStringLiteral("bilan"));
    task.appendTextChild(QStringLiteral("time"),
                         Clock::now().toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    task.appendTextChild(QStringLiteral("ProdVersion"), programVersion());
    task.appendTextChild(QStringLiteral("systemversion"),
                         QStringLiteral("Linux ") + ApplicationAdditions::systemVersion());
    task.appendTextChild(QStringLiteral("edition"), QStringLiteral("Edition 2"));
    task.appendTextChild(QStringLiteral("totaluploaded"), QString::number(usedSpace * 1024));
    return addRecord(task, true);
}

LogElement Log::createExplorerRecord(const QString &groupName)
{
    // groupName is an element directly under journal; the record gets a date and an empty details
    // element but no bilan.
    const LogElement execution =
        lastChildOrNew(rootOrNew(QStringLiteral("journal")), groupName).appendChild(QStringLiteral("execution"));
    execution.setAttribute(QStringLiteral("date"), LogAdditions::timeStampText(Clock::now()));
    execution.appendChild(QStringLiteral("details"));
    return addRecord(execution, false);
}

LogElement Log::createDelete()
{
    return createExplorerRecord(QStringLiteral("suppressions"));
}

LogElement Log::createRestore()
{
    return createExplorerRecord(QStringLiteral("restaurations"));
}
