/*
 * Reads property lists in XML or binary form into QVariant trees and writes them back as XML.
 * Dictionaries become QVariantMap, arrays QVariantList, integers qint64 or quint64 depending on
 * size, dates UTC QDateTime, and data QByteArray. Reading is all-or-nothing: an element that
 * cannot be read makes every enclosing reader return an invalid QVariant, so callers get one
 * invalid result instead of a partial tree. Binary input is parsed into libplist nodes that
 * fromNode converts recursively; writing walks the QVariant tree with QXmlStreamWriter and hands
 * the bytes to SharedFile for an atomic write.
 */
#include "PropertyList.h"

#include "platform/Localization.h"
#include "platform/SharedFile.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate()
{
    // Qt::UTC, so adding milliseconds to it gives UTC instants, matching what readDate returns.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

// ---- XML reading ----

QVariant readXmlValue(QXmlStreamReader &xml);

// Tries signed decimal, then unsigned decimal for values above qint64's range, then a 0x prefix in
// hex. For example, "18446744073709551615" fails toLongLong and becomes quint64, and "0x10" gives
// qint64 16. Anything else is invalid and fails the whole read.
QVariant readInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 signedValue = trimmed.toLongLong(&ok);
    if (ok) {
        return QVariant::fromValue(signedValue);
    }
    const quint64 unsignedValue = trimmed.toULongLong(&ok);
    if (ok) {
        return QVariant::fromValue(unsignedValue);
    }
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const quint64 hexValue = trimmed.mid(2).toULongLong(&ok, 16);
        if (ok) {
            return hexValue <= quint64(std::numeric_limits<qint64>::max())
                       ? QVariant::fromValue(qint64(hexValue))
                       : QVariant::fromValue(hexValue);
        }
    }
    return {};
}

QVariant readDate(const QString &text)
{
    // The form writeValue produces, "yyyy-MM-ddTHH:mm:ssZ", parses here; moving to UTC makes dates
    // with different offsets compare alike.
    QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!date.isValid()) {
        return {};
    }
    return date.toUTC();
}

QVariant readXmlArray(QXmlStreamReader &xml)
{
    QVariantList list;
    // Returns false at the array's end tag and leaves the reader there for the caller's loop.
    while (xml.readNextStartElement()) {
        QVariant value = readXmlValue(xml);
        if (!value.isValid()) {
            // One unreadable element rejects the whole array.
            return {};
        }
        list.append(value);
    }
    return xml.hasError() ? QVariant() : QVariant(list);
}

QVariant readXmlDict(QXmlStreamReader &xml)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        // Children must alternate key, value; a value without a key, or a key that is the last
        // child, rejects the dictionary.
        if (xml.name() != QLatin1String("key")) {
            return {};
        }
        const QString key = xml.readElementText();
        if (!xml.readNextStartElement()) {
            return {};
        }
        QVariant value = readXmlValue(xml);
        if (!value.isValid()) {
            return {};
        }
        // A repeated key keeps its last value, since insert replaces.
        map.insert(key, value);
    }
    return xml.hasError() ? QVariant() : QVariant(map);
}

QVariant readXmlValue(QXmlStreamReader &xml)
{
    // Entered with the reader on the value's start tag. Each branch leaves it on that element's
    // end tag, so the caller's readNextStartElement loop moves on to the next sibling.
    const QStringView name = xml.name();
    if (name == QLatin1String("dict")) {
        return readXmlDict(xml);
    }
    if (name == QLatin1String("array")) {
        return readXmlArray(xml);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        // true and false are empty elements; skipping moves the reader past their end tag.
        xml.skipCurrentElement();
        return value;
    }
    // Copied before readElementText moves the reader, since the name view refers to the reader's
    // current token.
    const QString tag = name.toString();
    // Fails on a child element, so a tag with unknown contents shows up as a reader error here.
    const QString text = xml.readElementText();
    if (xml.hasError()) {
        return {};
    }
    if (tag == QLatin1String("string")) {
        return text;
    }
    if (tag == QLatin1String("integer")) {
        return readInteger(text);
    }
    if (tag == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? QVariant(value) : QVariant();
    }
    if (tag == QLatin1String("date")) {
        return readDate(text);
    }
    if (tag == QLatin1String("data")) {
        QString compact = text;
        // Base64 inside data may be wrapped over lines and indented, so all whitespace is removed
        // before decoding.
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        // fromBase64 skips characters it cannot decode instead of failing, so a data element
        // always yields bytes.
        return QByteArray::fromBase64(compact.toLatin1());
    }
    // Any other tag name is unreadable and rejects every enclosing container.
    return {};
}

QVariant readXml(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    // The root must be a plist element, and its first child element is the value.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) {
        return {};
    }
    if (!xml.readNextStartElement()) {
        return {};
    }
    QVariant root = readXmlValue(xml);
    return xml.hasError() ? QVariant() : root;
}

// ---- binary reading, through libplist ----

struct PlistDeleter {
    // Frees the node and every node under it once the root's owner goes.
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QVariant fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    // For example, 5 becomes qint64 5 and 2^63 stays quint64 9223372036854775808, the same split
    // that readInteger makes.
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist 2.2 keeps signed and unsigned integers in one type; the bits
        // are kept either way, and a QVariant converts between the two readings.
        if (value <= uint64_t(std::numeric_limits<qint64>::max())) {
            return QVariant::fromValue(qint64(value));
        }
        return QVariant::fromValue(quint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char *text = nullptr;
        plist_get_string_val(node, &text);
        const QString value = QString::fromUtf8(text);
        // libplist hands out a malloc'd copy, released with free once converted.
        free(text);
        return value;
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray value(bytes, qsizetype(length));
        free(bytes);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Microseconds are truncated to milliseconds: seconds 1 and microseconds 1999 give the
        // reference plus 1001 ms.
        return referenceDate().addMSecs(qint64(seconds) * 1000 + microseconds / 1000);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            QVariant value = fromNode(plist_array_get_item(node, i));
            if (!value.isValid()) {
                // As in XML, one unconvertible element rejects the whole array.
                return {};
            }
            list.append(value);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        // The iterator is allocated by libplist and freed with free on both exits below.
        plist_dict_new_iter(node, &iterator);
        while (true) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            // A null key marks the end of the dictionary.
            if (!key) {
                break;
            }
            const QString name = QString::fromUtf8(key);
            free(key);
            QVariant value = fromNode(item);
            if (!value.isValid()) {
                free(iterator);
                return {};
            }
            map.insert(name, value);
        }
        free(iterator);
        return map;
    }
    default:
        return {};
    }
}

QVariant readBinary(const QByteArray &bytes)
{
    plist_t root = nullptr;
    // On unreadable input root stays null and the read returns an invalid QVariant.
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root) {
        return {};
    }
    // Taken over only after the null check; the tree is freed once fromNode has copied everything
    // out of it.
    PlistPtr owner(root);
    return fromNode(root);
}

// ---- XML writing ----

// Stops at the first value the format has no type for, and names where it
// sits (the keys and indexes leading to it).
bool writeValue(QXmlStreamWriter &xml, const QVariant &value, const QString &where, QString *error)
{
    // Dispatches on the stored type, not on what it converts to; any type not listed, an invalid
    // QVariant included, falls through to the error below.
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        xml.writeStartElement(QStringLiteral("dict"));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A key without a value is a removed key.
            if (!it.value().isValid()) {
                continue;
            }
            xml.writeTextElement(QStringLiteral("key"), it.key());
            // The path grows with each level: key "b" in map "a" gives "a/b", and index 2 of a
            // list there gives "a/b[2]".
            if (!writeValue(xml, it.value(), where.isEmpty() ? it.key() : where + QLatin1Char('/') + it.key(), error)) {
                return false;
            }
        }
        xml.writeEndElement();
        return true;
    }
    case QMetaType::QVariantList:
    // A QStringList converts through toList, so each entry is written as a string element.
    case QMetaType::QStringList: {
        xml.writeStartElement(QStringLiteral("array"));
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Unlike maps, a list keeps invalid elements, so one of them stops the write with type
            // "none".
            if (!writeValue(xml, list.at(i), QStringLiteral("%1[%2]").arg(where).arg(i), error)) {
                return false;
            }
        }
        xml.writeEndElement();
        return true;
    }
    case QMetaType::QString:
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        return true;
    case QMetaType::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        // Signed types go through toLongLong and unsigned ones through toULongLong, so values
        // above qint64's range keep their digits.
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough for any double to read back as the same value.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        return true;
    case QMetaType::QDateTime:
        // An invalid date falls through to the error, which names where it sits.
        if (!value.toDateTime().isValid()) {
            break;
        }
        // Whole seconds, as every reader of the format expects.
        xml.writeTextElement(QStringLiteral("date"),
                             value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        return true;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return true;
    default:
        break;
    }
    if (error) {
        // An invalid QVariant has no type name, so it is reported as "none".
        const QString type = value.isValid() ? QString::fromLatin1(value.metaType().name()) : QStringLiteral("none");
        *error = where.isEmpty() ? localized("a value of type %1 cannot be written to a property list").arg(type)
                                 : localized("the value of %1 (type %2) cannot be written to a property list")
                                       .arg(where, type);
    }
    return false;
}

} // namespace

namespace PropertyList {

QVariant read(const QByteArray &bytes)
{
    // Binary property lists start with the bplist magic; anything else, empty input included, goes
    // to the XML reader.
    if (bytes.startsWith("bplist")) {
        return readBinary(bytes);
    }
    return readXml(bytes);
}

QByteArray writeXml(const QVariant &root, QString *error)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // A negative indent of -1 indents with one tab per level.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // On failure the partly written bytes are dropped and an empty array is returned, which
    // writeFile treats as failure.
    if (!writeValue(xml, root, QString(), error)) {
        return {};
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QVariant readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an invalid QVariant, the same as unreadable content.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return read(file.readAll());
}

bool writeFile(const QString &path, const QVariant &root, int permissionsMode, QString *error)
{
    const QByteArray bytes = writeXml(root, error);
    // Nothing reaches the disk unless the whole tree could be written; error then holds either the
    // writer's message or SharedFile's.
    return !bytes.isEmpty() && SharedFile::writeAtomically(path, bytes, permissionsMode, error);
}

} // namespace PropertyList
