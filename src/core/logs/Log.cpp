#include "Log.h"

#include "logs/LogAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <libxml/parser.h>
#include <libxml/tree.h>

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

xmlDoc *parse(const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    // No network, no external entities, no messages on stderr.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc *document = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, options);
    if (document && !xmlDocGetRootElement(document)) {
        xmlFreeDoc(document);
        return nullptr;
    }
    return document;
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
    xmlFree(const_cast<xmlChar *>(document->encoding));
    document->encoding = xmlStrdup(xmlText(OutputEncoding));

    xmlChar *buffer = nullptr;
    int size = 0;
    // Characters outside Latin-1 are written as character references.
    xmlDocDumpFormatMemoryEnc(document, &buffer, &size, OutputEncoding, 0);
    if (!buffer) {
        return false;
    }
    const QByteArray data(reinterpret_cast<const char *>(buffer), size);
    xmlFree(buffer);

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

LogElement Log::createExplorerRecord(const QString &groupName)
{
    const LogElement root = rootOrNew(QStringLiteral("journal"));
    LogElement group = root.lastChildElement(groupName);
    if (group.isNull()) {
        group = root.appendChild(groupName);
    }
    const LogElement execution = group.appendChild(QStringLiteral("execution"));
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
