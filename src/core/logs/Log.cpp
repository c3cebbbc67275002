#include "Log.h"

#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/Localization.h"
#include "platform/SharedFile.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace {

const char *const OutputEncoding = "ISO-8859-1";

xmlDoc *asDocument(void *document)
{
    return static_cast<xmlDoc *>(document);
}

const xmlChar *xmlText(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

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

void ignoreMessage(void *, const char *, ...) {}

xmlDoc *parse(const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    // A damaged file is handled by the caller; libxml2's encoding errors would
    // otherwise still reach stderr through its per-thread generic handler.
    const xmlGenericErrorFunc previousHandler = xmlGenericError;
    void *const previousContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    // No network, no external entities, no messages on stderr.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc *document = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, options);
    xmlSetGenericErrorFunc(previousContext, previousHandler);
    if (document && !xmlDocGetRootElement(document)) {
        xmlFreeDoc(document);
        return nullptr;
    }
    return document;
}

// As parse would take the bytes, read as a stream: a month's log of a large
// tree is big, and a whole document of it just for the check would double
// what a save holds.
bool isReadable(const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return false;
    }
    const xmlGenericErrorFunc previousHandler = xmlGenericError;
    void *const previousContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlTextReader *reader = xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, options);
    bool hasRoot = false;
    int status = reader ? 1 : -1;
    while (status == 1) {
        status = xmlTextReaderRead(reader);
        hasRoot = hasRoot || (status == 1 && xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT);
    }
    xmlFreeTextReader(reader);
    xmlSetGenericErrorFunc(previousContext, previousHandler);
    return status == 0 && hasRoot;
}

struct XmlBufferFree {
    void operator()(xmlChar *buffer) const { xmlFree(buffer); }
};
using XmlBuffer = std::unique_ptr<xmlChar, XmlBufferFree>;

// Without indentation, empty elements in the compact form. The bytes stay in
// libxml2's buffer, which the result refers to: no second copy of a large log.
QByteArray serialize(xmlDoc *document, const char *encoding, XmlBuffer &buffer)
{
    xmlFree(const_cast<xmlChar *>(document->encoding));
    document->encoding = xmlStrdup(xmlText(encoding));
    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document, &bytes, &size, encoding, 0);
    buffer.reset(bytes);
    return bytes ? QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), size) : QByteArray();
}

// The document of the file at path, or null when there is none to read. A
// file that is there but cannot be read or parsed is moved aside first.
xmlDoc *readDocument(const QString &path)
{
    const std::lock_guard lock(FileLock::stores());
    SharedFile file(path, isReadable, QStringLiteral("corrupt"));
    const QByteArray bytes = file.read();
    return bytes.isEmpty() ? nullptr : parse(bytes);
}

// A digest of the node as text, to find its copy in the file again: the
// text itself would keep a second copy of a large run's lines for as long as
// the log lives.
QByteArray fingerprint(xmlDoc *document, xmlNode *node)
{
    xmlBuffer *buffer = xmlBufferCreate();
    xmlNodeDump(buffer, document, node, 0, 0);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer)),
        QCryptographicHash::Sha256);
    xmlBufferFree(buffer);
    return digest;
}

const xmlChar *const NameAttribute = xmlText("nom");

bool hasName(xmlNode *node, const xmlChar *name)
{
    xmlChar *value = xmlGetProp(node, NameAttribute);
    const bool same = value && xmlStrEqual(value, name);
    xmlFree(value);
    return same;
}

// The first child element called elementName, with the given `nom` when
// there is one; the last one when there is none.
xmlNode *childElement(xmlNode *parent, const xmlChar *elementName, const xmlChar *name)
{
    xmlNode *found = nullptr;
    for (xmlNode *child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, elementName)) {
            continue;
        }
        if (!name) {
            found = child;
        } else if (hasName(child, name)) {
            return child;
        }
    }
    return found;
}

// The element of document that stands where element stands in its own
// document (same names, same `nom` attributes on the way), made when missing.
xmlNode *samePlace(xmlDoc *document, xmlNode *element)
{
    if (!element->parent || element->parent->type != XML_ELEMENT_NODE) {
        xmlNode *root = xmlDocGetRootElement(document);
        if (!root) {
            root = xmlNewDocNode(document, nullptr, element->name, nullptr);
            xmlDocSetRootElement(document, root);
        }
        return root;
    }
    xmlNode *above = samePlace(document, element->parent);
    xmlChar *name = xmlGetProp(element, NameAttribute);
    xmlNode *found = childElement(above, element->name, name);
    if (!found) {
        found = xmlNewChild(above, nullptr, element->name, nullptr);
        if (name) {
            xmlSetProp(found, NameAttribute, name);
        }
    }
    xmlFree(name);
    return found;
}

} // namespace

std::shared_ptr<Log> Log::withPath(const QString &path)
{
    return std::shared_ptr<Log>(new Log(path));
}

Log::Log(const QString &path) : m_path(path), m_document(readDocument(path))
{
    if (!m_document) {
        m_document = xmlNewDoc(xmlText("1.0"));
    }
}

Log::~Log()
{
    xmlFreeDoc(asDocument(m_document));
}

bool Log::save()
{
    xmlDoc *document = asDocument(m_document);
    // A document without a root cannot be read back; there is nothing to keep.
    if (!xmlDocGetRootElement(document)) {
        return true;
    }
    const std::lock_guard lock(FileLock::stores());
    SharedFile file(m_path, isReadable, QStringLiteral("corrupt"));
    QByteArray bytes = file.read();
    std::vector<QByteArray> written;
    xmlDoc *merged = nullptr;
    if (!file.keptAside().isEmpty()) {
        // Nothing left to merge with: this program's copy is the best one.
        merged = xmlCopyDoc(document, 1);
        for (const Record &record : m_records) {
            written.push_back(fingerprint(document, static_cast<xmlNode *>(record.node)));
        }
    } else {
        merged = bytes.isEmpty() ? xmlNewDoc(xmlText("1.0")) : parse(bytes);
        bytes = QByteArray();
        written = mergeInto(merged);
    }
    if (!xmlDocGetRootElement(merged)) {
        // Nothing of ours changed, and the file is gone: it stays gone.
        xmlFreeDoc(merged);
        return true;
    }
    // Characters outside Latin-1 are written as character references. Names
    // cannot be: a file from elsewhere with such element names is written in
    // UTF-8 rather than as a file that no longer reads.
    XmlBuffer buffer;
    QByteArray data = serialize(merged, OutputEncoding, buffer);
    bool readable = isReadable(data);
    if (!readable) {
        data = serialize(merged, "UTF-8", buffer);
        readable = isReadable(data);
    }
    xmlFreeDoc(merged);
    if (!readable || !file.write(data)) {
        return false;
    }
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        m_records[i].written = written[i];
        m_records[i].changed = false;
    }
    m_pruned.clear();
    return true;
}

std::vector<QByteArray> Log::mergeInto(void *document)
{
    xmlDoc *target = asDocument(document);
    std::vector<QByteArray> written;
    for (const Record &record : m_records) {
        if (!record.changed) {
            written.push_back(record.written);
            continue;
        }
        xmlNode *node = static_cast<xmlNode *>(record.node);
        xmlNode *parent = samePlace(target, node->parent);
        xmlNode *earlier = nullptr;
        if (record.oneOfItsName) {
            xmlChar *name = xmlGetProp(node, NameAttribute);
            earlier = name ? childElement(parent, node->name, name) : nullptr;
            xmlFree(name);
        } else if (!record.written.isEmpty()) {
            for (xmlNode *child = parent->last; child && !earlier; child = child->prev) {
                if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, node->name) &&
                    fingerprint(target, child) == record.written) {
                    earlier = child;
                }
            }
        }
        xmlNode *copy = xmlDocCopyNode(node, target, 1);
        if (earlier) {
            xmlReplaceNode(earlier, copy);
            xmlFreeNode(earlier);
        } else {
            xmlAddChild(parent, copy);
        }
        written.push_back(fingerprint(target, copy));
    }
    // Latest-runs entries of tasks that are gone, unless written again since.
    xmlNode *root = xmlDocGetRootElement(target);
    xmlNode *tasks = root ? childElement(root, xmlText("tacheslog"), nullptr) : nullptr;
    for (const QString &pruned : std::as_const(m_pruned)) {
        const QByteArray name = pruned.toUtf8();
        xmlNode *entry = tasks ? childElement(tasks, xmlText("tachelog"), xmlText(name.constData())) : nullptr;
        const bool ours = std::any_of(m_records.cbegin(), m_records.cend(), [&](const Record &record) {
            return record.oneOfItsName && hasName(static_cast<xmlNode *>(record.node), xmlText(name.constData()));
        });
        if (entry && !ours) {
            xmlUnlinkNode(entry);
            xmlFreeNode(entry);
        }
    }
    return written;
}

LogElement Log::addRecord(const LogElement &record, bool oneOfItsName)
{
    const auto known = std::find_if(m_records.cbegin(), m_records.cend(),
                                    [&](const Record &entry) { return entry.node == record.node(); });
    if (known == m_records.cend()) {
        m_records.push_back(Record{record.node(), oneOfItsName, QByteArray(), true});
    }
    return record;
}

void Log::noteChange(void *node)
{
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
        root = xmlNewDocNode(document, nullptr, xmlText(rootName.toUtf8().constData()), nullptr);
        xmlDocSetRootElement(document, root);
    }
    return element(root);
}

void Log::freeNode(void *node)
{
    xmlNode *n = static_cast<xmlNode *>(node);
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
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2})-([0-9]{4})\\.xml$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? QDate(match.captured(2).toInt(), match.captured(1).toInt(), 1) : QDate();
}

QString Log::fileNameForMonth(const QDate &date)
{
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
        cached->save();
        cached.reset();
    }
    cached = withPath(pathInLogsDirectory(fileNameForMonth(today)));
    return cached;
}

std::shared_ptr<Log> Log::lastLog()
{
    std::shared_ptr<Log> &cached = cachedLastLog();
    if (!cached) {
        cached = withPath(pathInLogsDirectory(QStringLiteral("lastlog.xml")));
    }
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
        xmlNode *next = entry->next;
        const QString name = element(entry).attribute(QStringLiteral("nom"));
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
