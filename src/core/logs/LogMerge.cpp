/*
 * Merges this program's log records into an existing log file as two streams, without loading the
 * file into a tree. The constructor builds a small tree of places: the root, each changed record
 * and their ancestors, with children in document order. scan reads the file once and numbers its
 * elements in document order from 0. It matches them to places by name and `nom`, finds each
 * record's earlier copy by its `nom` or its digest, and notes the `tachelog` entries to drop.
 * write reads the file again, numbered the same way. It swaps each record in for its copy, skips
 * dropped entries and adds places not found before their parent's end tag. check then reads the
 * output and takes each record's new digest from the numbers write noted.
 */
#include "LogMerge.h"

#include "logs/DetailLines.h"
#include "logs/QuietXmlErrors.h"

#include <QCryptographicHash>
#include <QIODevice>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

// Detail lines go into `partie` elements of 100 `ligne` each: 250 lines make three parts of 100,
// 100 and 50, with `ind` starting again at 1 in each.
const int LinesPerPart = 100;

// Only a cast between char and libxml2's unsigned xmlChar; the bytes stay the same.
const xmlChar *xmlText(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

// A null string gives an empty array; the bytes are copied up to the first zero byte.
QByteArray bytesOf(const xmlChar *text)
{
    return text ? QByteArray(reinterpret_cast<const char *>(text)) : QByteArray();
}

// UTF-8 from U+0100 on starts with a byte of 0xC4 or more.
bool fitsLatin1(const xmlChar *name)
{
    // Bytes under 0xC4 are ASCII, continuation bytes or the leads 0xC2/0xC3 (U+0080 to U+00FF):
    // "é" is C3 A9 and passes, "ł" (U+0142) is C5 82 and fails. A null name counts as fitting.
    for (; name && *name; ++name) {
        if (*name >= 0xC4) {
            return false;
        }
    }
    return true;
}

// libxml2 input callback: the number of bytes read, 0 at the end of the device, -1 on a read
// error.
int readDevice(void *device, char *buffer, int length)
{
    const qint64 count = static_cast<QIODevice *>(device)->read(buffer, length);
    return count < 0 ? -1 : int(count);
}

int writeDevice(void *device, const char *buffer, int length)
{
    // A short write counts as a failure (-1), so the writer fails and Output::finish reports
    // false.
    return static_cast<QIODevice *>(device)->write(buffer, length) == length ? length : -1;
}

// The device belongs to the caller.
int leaveDeviceOpen(void *)
{
    // Returning 0 tells libxml2 the close went well without closing anything.
    return 0;
}

// Deleter so the reader is freed on every return path of its users.
struct ReaderFree {
    void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderFree>;

Reader readerOf(QIODevice &device)
{
    // Reads from the device's current position; the result may be null, and every caller checks
    // it.
    return Reader(xmlReaderForIO(readDevice, leaveDeviceOpen, &device, nullptr, nullptr, QuietXmlErrors::ParseOptions));
}

// Calls visit with each attribute's name and value of the reader's element.
template <typename Visit>
void forEachAttribute(xmlTextReader *reader, Visit visit)
{
    // Anything but 1 (none, or an error) leaves the reader on the element.
    if (xmlTextReaderHasAttributes(reader) != 1) {
        return;
    }
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        visit(xmlTextReaderConstName(reader), xmlTextReaderConstValue(reader));
    }
    // Moves back from the last attribute to the element, so later calls on the reader (depth,
    // empty-element test, `nom`) see the element.
    xmlTextReaderMoveToElement(reader);
}

std::optional<QByteArray> nameAttribute(xmlTextReader *reader)
{
    // This call returns an allocated copy, freed once copied; nullopt keeps a missing `nom` apart
    // from `nom=""`.
    xmlChar *value = xmlTextReaderGetAttribute(reader, xmlText("nom"));
    if (!value) {
        return std::nullopt;
    }
    QByteArray name = bytesOf(value);
    xmlFree(value);
    return name;
}

// A digest of an element as a reader sees it, to find this program's copy of
// a record in the file again: the same for any serialisation of the same
// content (encoding, character references, empty-element form).
class Digest
{
public:
    // Adds the reader's node; an element with its attributes.
    void add(xmlTextReader *reader)
    {
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT: {
            // Asked before the attributes are walked; an empty element adds the same 'e' as an end
            // tag, so `<a/>` and `<a></a>` hash alike.
            const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
            item('E', xmlTextReaderConstName(reader));
            forEachAttribute(reader, [&](const xmlChar *name, const xmlChar *value) { item('A', name, value); });
            if (empty) {
                item('e', nullptr);
            }
            break;
        }
        case XML_READER_TYPE_END_ELEMENT:
            item('e', nullptr);
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            // Text, CDATA and whitespace only collect here; a run is hashed once, as a single 'T',
            // when the next item or result comes.
            m_text.append(bytesOf(xmlTextReaderConstValue(reader)));
            break;
        case XML_READER_TYPE_COMMENT:
            item('C', xmlTextReaderConstValue(reader));
            break;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            item('P', xmlTextReaderConstName(reader), xmlTextReaderConstValue(reader));
            break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
            // The reader's options do not substitute entities, so a reference arrives as its own
            // node and is hashed by its name.
            item('R', xmlTextReaderConstName(reader));
            break;
        default:
            break;
        }
    }

    QByteArray result()
    {
        // Text left at the end of the element must still be hashed; the SHA-256 result is 32
        // bytes.
        flushText();
        return m_hash.result();
    }

private:
    void part(const QByteArray &bytes)
    {
        // Each part is length-prefixed (four bytes, native order), so a name "ab" with value "c"
        // hashes differently from "a" with "bc".
        const quint32 size = quint32(bytes.size());
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        m_hash.addData(bytes);
    }

    void item(char kind, const xmlChar *first, const xmlChar *second = nullptr)
    {
        // Pending text goes first, so its position relative to this item counts in the hash.
        flushText();
        m_hash.addData(QByteArrayView(&kind, 1));
        part(bytesOf(first));
        part(bytesOf(second));
    }

    // Neighbouring texts are one text to a reader of the file.
    void flushText()
    {
        if (!m_text.isEmpty()) {
            const char kind = 'T';
            m_hash.addData(QByteArrayView(&kind, 1));
            part(m_text);
            m_text.clear();
        }
    }

    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QByteArray m_text;
};

// A digest of one element of a document read through: begun at the element,
// finished at its end.
class ElementDigest
{
public:
    // Only one element is digested at a time; depth -1 means none.
    bool active() const { return m_depth >= 0; }

    // key is whatever the caller needs back from finish: a rank in scan, a record index in check.
    void begin(int depth, long long key)
    {
        m_digest.emplace();
        m_depth = depth;
        m_key = key;
    }

    // Adds the reader's node; true when it ended the element.
    bool add(xmlTextReader *reader)
    {
        m_digest->add(reader);
        const int type = xmlTextReaderNodeType(reader);
        // With libxml2's reader an end tag has the depth of its start tag, so this finds the
        // matching end; an empty element begins and ends on the same node.
        const bool ends = (type == XML_READER_TYPE_END_ELEMENT ||
                           (type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(reader) == 1)) &&
                          xmlTextReaderDepth(reader) == m_depth;
        return ends;
    }

    // The digest, and what begin was given with it.
    std::pair<long long, QByteArray> finish()
    {
        // Resets so begin can start a new digest.
        const QByteArray result = m_digest->result();
        m_digest.reset();
        m_depth = -1;
        return {m_key, result};
    }

private:
    std::optional<Digest> m_digest;
    int m_depth = -1;
    long long m_key = -1;
};

// An xmlTextWriter on a device, counting the elements it starts: a record is
// found in the written file again by its rank.
class Output
{
public:
    Output(QIODevice &device, const char *encoding)
        : m_writer(xmlNewTextWriter(xmlOutputBufferCreateIO(writeDevice, leaveDeviceOpen, &device, nullptr)))
    {
        // m_ok stays false if the writer could not be made or the declaration failed; check keeps
        // it false from then on.
        m_ok = m_writer && xmlTextWriterStartDocument(m_writer, "1.0", encoding, nullptr) >= 0;
    }
    ~Output() { xmlFreeTextWriter(m_writer); }

    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Starts at -1, so the first element written has rank 0, the same numbering scan and copy use.
    long long elementsStarted() const { return m_started; }

    void startElement(const xmlChar *name)
    {
        ++m_started;
        check(xmlTextWriterStartElement(m_writer, name));
    }
    void attribute(const xmlChar *name, const xmlChar *value)
    {
        // A missing value is written as an empty attribute.
        check(xmlTextWriterWriteAttribute(m_writer, name, value ? value : xmlText("")));
    }
    void endElement() { check(xmlTextWriterEndElement(m_writer)); }
    void text(const xmlChar *text)
    {
        // Empty text writes nothing.
        if (text && *text) {
            check(xmlTextWriterWriteString(m_writer, text));
        }
    }
    void cdata(const xmlChar *text) { check(xmlTextWriterWriteCDATA(m_writer, text ? text : xmlText(""))); }
    void comment(const xmlChar *text) { check(xmlTextWriterWriteComment(m_writer, text ? text : xmlText(""))); }
    void instruction(const xmlChar *target, const xmlChar *content)
    {
        check(xmlTextWriterWritePI(m_writer, target, content));
    }
    void entityReference(const xmlChar *name)
    {
        // Written raw so `&name;` stays a reference; the writer's escaping would turn it into
        // `&amp;name;`.
        check(xmlTextWriterWriteFormatRaw(m_writer, "&%s;", reinterpret_cast<const char *>(name)));
    }
    // The document type as the file had it, its internal subset included:
    // the entities it declares may be used in the file.
    void documentType(xmlNode *declaration)
    {
        // The node comes from the reader's document, so its dump includes the internal subset; any
        // failure here makes the whole write fail.
        xmlBuffer *buffer = xmlBufferCreate();
        if (declaration && buffer && xmlNodeDump(buffer, declaration->doc, declaration, 0, 0) >= 0) {
            check(xmlTextWriterWriteRaw(m_writer, xmlBufferContent(buffer)));
            check(xmlTextWriterWriteRaw(m_writer, xmlText("\n")));
        } else {
            m_ok = false;
        }
        xmlBufferFree(buffer);
    }

    // Closes what is open and writes out what is buffered.
    bool finish()
    {
        // Ending the document closes every element still open before the buffer is flushed.
        check(xmlTextWriterEndDocument(m_writer));
        check(xmlTextWriterFlush(m_writer));
        return m_ok;
    }

private:
    // The first failure sticks: later successes never set m_ok back.
    void check(int result) { m_ok = m_ok && result >= 0; }

    xmlTextWriter *m_writer;
    bool m_ok = false;
    long long m_started = -1;
};

bool skeletonFitsLatin1(const xmlNode *node)
{
    // Walks siblings and recurses into element children, testing names of elements, processing
    // instructions and attributes; text is not tested, as the writer can give it character
    // references.
    for (; node; node = node->next) {
        if ((node->type == XML_ELEMENT_NODE || node->type == XML_PI_NODE) && !fitsLatin1(node->name)) {
            return false;
        }
        if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
                if (!fitsLatin1(attribute->name)) {
                    return false;
                }
            }
            if (!skeletonFitsLatin1(node->children)) {
                return false;
            }
        }
    }
    return true;
}

xmlNode *lastChildElement(xmlNode *parent, const char *name)
{
    // Walks back from the last child, so the latest matching element wins; null when there is
    // none.
    for (xmlNode *child = parent->last; child; child = child->prev) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, xmlText(name))) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

// An element of this program's document on the way to a changed record, or
// the record itself.
struct LogMerge::Place {
    // The element in this program's document.
    xmlNode *node = nullptr;
    // Index into records, or -1 for a place that only leads to a record.
    int record = -1;
    // Indexes into places; the constructor puts them in document order.
    std::vector<int> children;
    // The element's `nom`, if it has one.
    std::optional<QByteArray> name;
    // The rank (in document order) of the file's element standing for it, or
    // of the record's earlier copy; -1 when there is none.
    long long found = -1;
    // Set once the place has been written or matched in this write, so finishElement does not add
    // it again.
    bool written = false;
};

struct LogMerge::State {
    // Index 0 of places is always this root.
    xmlNode *root = nullptr;
    std::vector<Record> records;
    std::vector<Place> places;
    // Every record's node, changed or not, to its index in records.
    std::unordered_map<const xmlNode *, int> recordOfNode;
    // A record's last `details` element to the lines appended in it.
    std::unordered_map<const xmlNode *, DetailLines *> linesOfDetails;
    // Pruned names as UTF-8, less those a `tachelog` record still uses.
    std::set<QByteArray> pruned;
    // The root's last `tacheslog`, and the entries of it to drop.
    long long prunedParent = -1;
    // Entry name to the rank of its element under that `tacheslog`.
    std::map<QByteArray, long long> prunedFound;
    // Starts from this program's document; scan narrows it with the file's names.
    bool fitsLatin1 = true;
    // The rank of each record's copy in the written file.
    std::unordered_map<long long, int> recordAt;

    int placeOf(xmlNode *node, std::unordered_map<const xmlNode *, int> &index);
    void forgetBelow(int place);
    // The place the element of the reader stands for, under parent.
    int placeUnder(int parent, xmlTextReader *reader, long long rank, ElementDigest &digest);

    void writeElement(Output &out, xmlNode *node);
    void writeLines(Output &out, const xmlNode *details, DetailLines &lines);
    void writeNew(Output &out, int place);
    void finishElement(Output &out, int place);
    bool copy(xmlTextReader *reader, Output &out);
};

int LogMerge::State::placeOf(xmlNode *node, std::unordered_map<const xmlNode *, int> &index)
{
    // Memoised through index, so a node shared by several records gets one place.
    if (const auto known = index.find(node); known != index.end()) {
        return known->second;
    }
    // Recurses up to the root first, so ancestors get lower indexes; the root has no parent place.
    const int parent = node == root ? -1 : placeOf(node->parent, index);
    Place place;
    place.node = node;
    if (xmlChar *name = xmlGetProp(node, xmlText("nom"))) {
        place.name = bytesOf(name);
        xmlFree(name);
    }
    const auto record = recordOfNode.find(node);
    place.record = record == recordOfNode.end() ? -1 : record->second;
    places.push_back(std::move(place));
    const int added = int(places.size()) - 1;
    index.emplace(node, added);
    // Children are added in call order here; the constructor reorders them later.
    if (parent >= 0) {
        places[parent].children.push_back(added);
    }
    return added;
}

void LogMerge::State::forgetBelow(int place)
{
    // Matches found under an earlier occurrence of this element are cleared, so they are searched
    // again inside the newer one.
    for (const int child : places[place].children) {
        places[child].found = -1;
        forgetBelow(child);
    }
}

int LogMerge::State::placeUnder(int parent, xmlTextReader *reader, long long rank, ElementDigest &digest)
{
    const xmlChar *elementName = xmlTextReaderConstName(reader);
    // Only places whose element name matches the file element are tried.
    for (const int child : places[parent].children) {
        Place &place = places[child];
        if (!xmlStrEqual(place.node->name, elementName)) {
            continue;
        }
        if (place.record < 0) {
            // The first of its `nom`, or the last of its element name.
            if (!place.name || (place.found < 0 && nameAttribute(reader) == place.name)) {
                place.found = rank;
                forgetBelow(child);
                return child;
            }
        } else if (records[place.record].oneOfItsName) {
            // A `tachelog` record's earlier copy is the first element carrying its `nom`; no place
            // is returned, so its inside is not searched.
            if (place.found < 0 && place.name && nameAttribute(reader) == place.name) {
                place.found = rank;
            }
        } else if (!records[place.record].written.isEmpty() && !digest.active()) {
            digest.begin(xmlTextReaderDepth(reader), rank);
        }
    }
    return -1;
}

LogMerge::LogMerge(void *root, std::vector<Record> records, const QStringList &pruned)
    : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    state.root = static_cast<xmlNode *>(root);
    state.records = std::move(records);
    for (std::size_t i = 0; i < state.records.size(); ++i) {
        const Record &record = state.records[i];
        xmlNode *node = static_cast<xmlNode *>(record.node);
        // Each record's old digest is kept; check replaces it when the record is found in the
        // written file.
        state.recordOfNode.emplace(node, int(i));
        m_digests.push_back(record.written);
        // Lines go only into the record's own last `details` child, and only when it has lines.
        if (xmlNode *details = record.lines ? lastChildElement(node, "details") : nullptr) {
            state.linesOfDetails.emplace(details, record.lines);
        }
    }
    for (const QString &name : pruned) {
        const QByteArray utf8 = name.toUtf8();
        // A name written again since is this program's again.
        const bool ours = std::any_of(state.records.cbegin(), state.records.cend(), [&](const Record &record) {
            xmlChar *value = record.oneOfItsName ? xmlGetProp(static_cast<xmlNode *>(record.node), xmlText("nom"))
                                                 : nullptr;
            const bool same = value && bytesOf(value) == utf8;
            xmlFree(value);
            return same;
        });
        if (!ours) {
            state.pruned.insert(utf8);
        }
    }
    // Places are made for the root, then for each changed record and its ancestors; unchanged
    // records get none.
    std::unordered_map<const xmlNode *, int> index;
    state.placeOf(state.root, index);
    for (const Record &record : state.records) {
        if (record.changed) {
            state.placeOf(static_cast<xmlNode *>(record.node), index);
        }
    }
    // Children in the order of the document, not of the records.
    for (Place &place : state.places) {
        std::vector<int> ordered;
        for (xmlNode *child = place.node->children; child && !place.children.empty(); child = child->next) {
            if (const auto found = index.find(child); found != index.end()) {
                ordered.push_back(found->second);
            }
        }
        place.children = std::move(ordered);
    }
    state.fitsLatin1 = skeletonFitsLatin1(state.root);
}

LogMerge::~LogMerge() = default;

bool LogMerge::hasChanges() const
{
    // The root is always a place, so more than one means at least one changed record.
    return m_state->places.size() > 1;
}

bool LogMerge::scan(QIODevice &file)
{
    State &state = *m_state;
    const QuietXmlErrors quiet;
    const Reader reader = readerOf(file);
    // Per open element, the place it stands for (or -1) and its rank.
    std::vector<std::pair<int, long long>> open;
    ElementDigest digest;
    long long rank = -1;
    int status = reader ? 1 : -1;
    // Status 1 is a node read, 0 the end of the document, -1 an error.
    while (status == 1 && (status = xmlTextReaderRead(reader.get())) == 1) {
        xmlTextReader *const r = reader.get();
        const int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            ++rank;
            const xmlChar *name = xmlTextReaderConstName(r);
            state.fitsLatin1 = state.fitsLatin1 && fitsLatin1(name);
            forEachAttribute(r, [&](const xmlChar *attribute, const xmlChar *) {
                state.fitsLatin1 = state.fitsLatin1 && fitsLatin1(attribute);
            });
            int place = -1;
            if (open.empty()) {
                // The file's root, whatever its name.
                place = 0;
                // The file's root always stands for place 0.
                state.places[0].found = rank;
                state.forgetBelow(0);
            } else {
                const auto [parent, parentRank] = open.back();
                // Parent rank 0 means a child of the root; each later `tacheslog` there replaces
                // the last one, so only entries of the root's last `tacheslog` are dropped.
                if (parentRank == 0 && xmlStrEqual(name, xmlText("tacheslog"))) {
                    state.prunedParent = rank;
                    state.prunedFound.clear();
                } else if (parentRank == state.prunedParent && xmlStrEqual(name, xmlText("tachelog"))) {
                    const std::optional<QByteArray> entry = nameAttribute(r);
                    if (entry && state.pruned.count(*entry) != 0) {
                        state.prunedFound.emplace(*entry, rank);
                    }
                }
                // An element whose parent matched no place, or one inside a candidate being
                // digested, is not matched.
                if (parent >= 0 && !digest.active()) {
                    place = state.placeUnder(parent, r, rank, digest);
                }
            }
            // An empty element has no end node, so it is never pushed.
            if (xmlTextReaderIsEmptyElement(r) != 1) {
                open.emplace_back(place, rank);
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            open.pop_back();
        } else if (type == XML_READER_TYPE_PROCESSING_INSTRUCTION) {
            state.fitsLatin1 = state.fitsLatin1 && fitsLatin1(xmlTextReaderConstName(r));
        }
        // The digest begun in placeUnder takes in the same element node right here, so its start
        // tag is part of the hash.
        if (digest.active() && digest.add(r)) {
            // A record's earlier copy: the last one of its digest. Its
            // parent is the innermost element still open.
            const auto [copyRank, result] = digest.finish();
            // The copy's own entry is gone from open (popped, or never pushed), so open.back() is
            // its parent.
            const int parent = open.empty() ? -1 : open.back().first;
            for (const int child : parent >= 0 ? state.places[parent].children : std::vector<int>()) {
                Place &place = state.places[child];
                if (place.record >= 0 && !state.records[place.record].oneOfItsName &&
                    state.records[place.record].written == result) {
                    // A later copy with the same digest overrides, so the last one wins.
                    place.found = copyRank;
                }
            }
        }
    }
    // True only when the whole document was read without error and had at least one element.
    return status == 0 && rank >= 0;
}

void LogMerge::State::writeLines(Output &out, const xmlNode *details, DetailLines &lines)
{
    // Parts go on from those already there.
    long long part = xmlChildElementCount(const_cast<xmlNode *>(details));
    long long line = 0;
    lines.forEach([&](QByteArrayView text) {
        // Each hundredth line closes the previous `lignes` and `partie` and opens the next.
        if (line % LinesPerPart == 0) {
            if (line > 0) {
                out.endElement();
                out.endElement();
            }
            out.startElement(xmlText("partie"));
            out.attribute(xmlText("num"), xmlText(QByteArray::number(++part).constData()));
            out.startElement(xmlText("lignes"));
        }
        out.startElement(xmlText("ligne"));
        out.attribute(xmlText("ind"), xmlText(QByteArray::number(line % LinesPerPart + 1).constData()));
        out.startElement(xmlText("text"));
        // Copied to get the terminated string the writer takes.
        out.text(xmlText(QByteArray(text.data(), text.size()).constData()));
        out.endElement();
        out.endElement();
        ++line;
    });
    if (line > 0) {
        out.endElement();
        out.endElement();
    }
}

void LogMerge::State::writeElement(Output &out, xmlNode *node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE: {
        if (const auto record = recordOfNode.find(node); record != recordOfNode.end()) {
            // Notes the rank the element is about to get, so check can find this copy in the
            // written file.
            recordAt[out.elementsStarted() + 1] = record->second;
        }
        out.startElement(node->name);
        for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
            xmlChar *value = xmlNodeListGetString(node->doc, attribute->children, 1);
            out.attribute(attribute->name, value);
            xmlFree(value);
        }
        for (xmlNode *child = node->children; child; child = child->next) {
            writeElement(out, child);
        }
        // The new lines go after the existing children of `details`, inside it.
        if (const auto lines = linesOfDetails.find(node); lines != linesOfDetails.end()) {
            writeLines(out, node, *lines->second);
        }
        out.endElement();
        break;
    }
    case XML_TEXT_NODE:
        out.text(node->content);
        break;
    case XML_CDATA_SECTION_NODE:
        out.cdata(node->content);
        break;
    case XML_COMMENT_NODE:
        out.comment(node->content);
        break;
    case XML_PI_NODE:
        out.instruction(node->name, node->content);
        break;
    case XML_ENTITY_REF_NODE:
        out.entityReference(node->name);
        break;
    default:
        break;
    }
}

void LogMerge::State::writeNew(Output &out, int index)
{
    Place &place = places[index];
    place.written = true;
    // A record is written whole; an ancestor place only as its name, its `nom` and the places
    // below it.
    if (place.record >= 0) {
        writeElement(out, place.node);
        return;
    }
    out.startElement(place.node->name);
    if (place.name) {
        out.attribute(xmlText("nom"), xmlText(place.name->constData()));
    }
    for (const int child : place.children) {
        writeNew(out, child);
    }
    out.endElement();
}

void LogMerge::State::finishElement(Output &out, int place)
{
    if (place >= 0) {
        // Before an element of the file closes, the places under it that no file element stood for
        // are added at its end.
        for (const int child : places[place].children) {
            if (!places[child].written) {
                writeNew(out, child);
            }
        }
    }
    out.endElement();
}

bool LogMerge::State::copy(xmlTextReader *reader, Output &out)
{
    std::unordered_map<long long, int> placeAt;
    std::set<long long> dropped;
    // scan's ranks come back here because the file is read again from its start with the same
    // numbering.
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].found >= 0) {
            placeAt.emplace(places[i].found, int(i));
        }
    }
    for (const auto &[name, rank] : prunedFound) {
        dropped.insert(rank);
    }
    std::vector<int> open;
    int skippedDepth = -1;
    long long rank = -1;
    int status = 1;
    while ((status = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        const bool empty = type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(reader) == 1;
        // Ranks still count inside skipped elements, so later ranks stay in step with scan.
        rank += type == XML_READER_TYPE_ELEMENT ? 1 : 0;
        if (skippedDepth >= 0) {
            // Skipping ends at the end tag at the depth where it began.
            skippedDepth = type == XML_READER_TYPE_END_ELEMENT && depth == skippedDepth ? -1 : skippedDepth;
            continue;
        }
        const xmlChar *name = xmlTextReaderConstName(reader);
        const xmlChar *value = xmlTextReaderConstValue(reader);
        switch (type) {
        case XML_READER_TYPE_ELEMENT: {
            const auto found = placeAt.find(rank);
            const int place = found == placeAt.end() ? -1 : found->second;
            if (place >= 0 && places[place].record >= 0) {
                // This program's earlier copy: the record takes its place.
                writeNew(out, place);
                // The whole earlier copy is skipped, its inside included.
                skippedDepth = empty ? -1 : depth;
                break;
            }
            if (dropped.count(rank) != 0) {
                skippedDepth = empty ? -1 : depth;
                break;
            }
            if (place >= 0) {
                // A matched ancestor is copied from the file, so it must not be added again at its
                // parent's end.
                places[place].written = true;
            }
            out.startElement(name);
            forEachAttribute(reader, [&](const xmlChar *attribute, const xmlChar *text) { out.attribute(attribute, text); });
            // An empty element is opened and closed at once, so missing places can still go inside
            // it.
            if (empty) {
                finishElement(out, place);
            } else {
                open.push_back(place);
            }
            break;
        }
        case XML_READER_TYPE_END_ELEMENT:
            // open holds the place of each open element, or -1, in step with the reader.
            finishElement(out, open.back());
            open.pop_back();
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            out.text(value);
            break;
        case XML_READER_TYPE_CDATA:
            out.cdata(value);
            break;
        case XML_READER_TYPE_COMMENT:
            out.comment(value);
            break;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
            out.instruction(name, value);
            break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
            out.entityReference(name);
            break;
        case XML_READER_TYPE_DOCUMENT_TYPE:
            out.documentType(xmlTextReaderCurrentNode(reader));
            break;
        default:
            break;
        }
    }
    return status == 0;
}

bool LogMerge::write(QIODevice *file, QIODevice &out, bool wholeDocument)
{
    State &state = *m_state;
    const QuietXmlErrors quiet;
    // Characters outside Latin-1 are written as character references. Names
    // cannot be: a file from elsewhere with such names is written in UTF-8
    // rather than as a file that no longer reads.
    Output output(out, state.fitsLatin1 ? "ISO-8859-1" : "UTF-8");
    // Cleared and reset here so each write starts fresh and check sees only this write's ranks.
    state.recordAt.clear();
    for (Place &place : state.places) {
        place.written = false;
    }
    bool copied = true;
    if (wholeDocument) {
        // The program's whole document replaces an unreadable file.
        state.writeElement(output, state.root);
    } else if (!file) {
        // With no file, only the skeleton of places goes out, starting at the root.
        state.writeNew(output, 0);
    } else {
        const Reader reader = readerOf(*file);
        copied = reader && state.copy(reader.get(), output);
    }
    // finish runs even when copying failed, so the writer is closed either way.
    return output.finish() && copied;
}

bool LogMerge::check(QIODevice &written)
{
    State &state = *m_state;
    const QuietXmlErrors quiet;
    const Reader reader = readerOf(written);
    ElementDigest digest;
    // Ranks match those writeElement noted in recordAt.
    long long rank = -1;
    int status = reader ? 1 : -1;
    while (status == 1 && (status = xmlTextReaderRead(reader.get())) == 1) {
        xmlTextReader *const r = reader.get();
        if (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT) {
            ++rank;
            const auto record = state.recordAt.find(rank);
            // A record beginning inside another record being digested gets no new digest; it keeps
            // the one it had.
            if (record != state.recordAt.end() && !digest.active()) {
                digest.begin(xmlTextReaderDepth(r), record->second);
            }
        }
        if (digest.active() && digest.add(r)) {
            const auto [record, result] = digest.finish();
            // record is the record index begin was given, so the digest lands in that record's
            // slot.
            m_digests[std::size_t(record)] = result;
        }
    }
    return status == 0 && rank >= 0;
}
