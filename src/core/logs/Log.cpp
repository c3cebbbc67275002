#include "Log.h"

#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <limits>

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

// "<path>.corrupt", or "<path>.<n>.corrupt" when an older one is already kept.
QString freeCorruptPath(const QString &path)
{
    QString candidate = path + QStringLiteral(".corrupt");
    for (int n = 2; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = path + QLatin1Char('.') + QString::number(n) + QStringLiteral(".corrupt");
    }
    return candidate;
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

bool isReadable(const QByteArray &bytes)
{
    xmlDoc *document = parse(bytes);
    xmlFreeDoc(document);
    return document != nullptr;
}

// Without indentation, empty elements in the compact form.
QByteArray serialize(xmlDoc *document, const char *encoding)
{
    xmlFree(const_cast<xmlChar *>(document->encoding));
    document->encoding = xmlStrdup(xmlText(encoding));
    xmlChar *buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(document, &buffer, &size, encoding, 0);
    const QByteArray data = buffer ? QByteArray(reinterpret_cast<const char *>(buffer), size) : QByteArray();
    xmlFree(buffer);
    return data;
}

// The document of the file at path, or null when there is none to read. A
// file that is there but cannot be read or parsed is moved aside first.
xmlDoc *readDocument(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return nullptr;
    }
    QFile file(path);
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = file.readAll();
        readable = file.error() == QFileDevice::NoError;
        file.close();
    }
    xmlDoc *document = readable ? parse(bytes) : nullptr;
    if (!document) {
        QFile::rename(path, freeCorruptPath(path));
    }
    return document;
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
    // Characters outside Latin-1 are written as character references. Names
    // cannot be: a file from elsewhere with such element names is written in
    // UTF-8 rather than as a file that no longer reads.
    QByteArray data = serialize(document, OutputEncoding);
    if (!isReadable(data)) {
        data = serialize(document, "UTF-8");
    }
    if (!isReadable(data)) {
        return false;
    }
    QSaveFile file(m_path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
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
        if (entry->type == XML_ELEMENT_NODE && !store.taskWithName(element(entry).attribute(QStringLiteral("nom")))) {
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
    return execution;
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
    return task;
}

LogElement Log::createExplorerRecord(const QString &groupName)
{
    const LogElement execution =
        lastChildOrNew(rootOrNew(QStringLiteral("journal")), groupName).appendChild(QStringLiteral("execution"));
    execution.setAttribute(QStringLiteral("date"), LogAdditions::timeStampText(Clock::now()));
    execution.appendChild(QStringLiteral("details"));
    return execution;
}

LogElement Log::createDelete()
{
    return createExplorerRecord(QStringLiteral("suppressions"));
}

LogElement Log::createRestore()
{
    return createExplorerRecord(QStringLiteral("restaurations"));
}
