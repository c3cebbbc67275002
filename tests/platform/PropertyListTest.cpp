/*
 * Checks PropertyList on several fronts. XML output must read back exactly, and malformed input
 * must read as an invalid QVariant. Files are exchanged with Python's plistlib in both XML and
 * binary form, as an independent implementation. A value with no property-list type must fail the
 * write. writeFile takes a permission mode and an optional error text, and a failed write must
 * leave any earlier file unchanged with no temporary file left behind.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QSize>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <limits>
#include <sys/stat.h>

namespace {

// Holds one value of each kind the format has, with edge cases. These cover non-ASCII and
// XML-special characters, a negative number and the largest unsigned 64-bit value. They also
// include 2^63, bytes that contain 0x00 and 0xff, a UTC date and an array holding an empty
// dictionary.
QVariantMap sampleDictionary()
{
    QVariantMap map;
    map.insert(QStringLiteral("string"), QStringLiteral("Ж é <&> 😀"));
    map.insert(QStringLiteral("true"), true);
    map.insert(QStringLiteral("false"), false);
    map.insert(QStringLiteral("negative"), qint64(-42));
    map.insert(QStringLiteral("huge"), std::numeric_limits<quint64>::max());
    // qint64 max plus one is 2^63, the smallest value that no longer fits a signed 64-bit integer.
    map.insert(QStringLiteral("aboveSigned"), quint64(std::numeric_limits<qint64>::max()) + 1);
    map.insert(QStringLiteral("real"), 2.5);
    map.insert(QStringLiteral("date"), QDateTime(QDate(2026, 3, 29), QTime(1, 30, 15), Qt::UTC));
    // The length of 3 is given so the leading zero byte is kept rather than ending the string.
    map.insert(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    map.insert(QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("two"), QVariantMap()});
    return map;
}

} // namespace

TEST(PropertyList, XmlRoundTripKeepsEveryTypeExactly)
{
    const QVariantMap original = sampleDictionary();
    // The output of writeXml goes straight to read, which must recognise the XML form from the
    // bytes alone.
    const QVariant back = PropertyList::read(PropertyList::writeXml(original));
    ASSERT_EQ(back.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = back.toMap();
    EXPECT_EQ(map.value(QStringLiteral("string")).toString(), original.value(QStringLiteral("string")).toString());
    // The type is checked as well as the value, so a boolean read back as the integer 1 would
    // fail.
    EXPECT_EQ(map.value(QStringLiteral("true")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(map.value(QStringLiteral("true")).toBool());
    EXPECT_FALSE(map.value(QStringLiteral("false")).toBool());
    EXPECT_EQ(map.value(QStringLiteral("negative")).toLongLong(), -42);
    // Reading back 2^64−1 exactly shows that large unsigned integers are neither wrapped to −1 nor
    // rounded through a double.
    EXPECT_EQ(map.value(QStringLiteral("huge")).toULongLong(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(map.value(QStringLiteral("aboveSigned")).toULongLong(), quint64(1) << 63);
    EXPECT_DOUBLE_EQ(map.value(QStringLiteral("real")).toDouble(), 2.5);
    EXPECT_EQ(map.value(QStringLiteral("date")).toDateTime(), original.value(QStringLiteral("date")).toDateTime());
    EXPECT_EQ(map.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(map.value(QStringLiteral("array")).toList().size(), 3);
}

TEST(PropertyList, GarbageReadsAsInvalid)
{
    // Each of these inputs must give an invalid QVariant rather than a partial value. They are
    // empty input, text that is no property list, a key without a value and an integer with
    // trailing junk. The last two are a mismatched closing tag and a binary header followed by
    // junk.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a property list"),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key></dict></plist>"),
        QByteArray("<plist><integer>12x</integer></plist>"),
        QByteArray("<plist><array><string>unterminated</array></plist>"),
        QByteArray("bplist00garbage"),
    };
    for (const QByteArray &bytes : cases) {
        EXPECT_FALSE(PropertyList::read(bytes).isValid()) << bytes.constData();
    }
}

// A second, independent reader: Python's plistlib.
TEST(PropertyList, PythonReadsWhatWeWriteAndWeReadWhatPythonWrites)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.plist"));
    // 0600 is the file mode to set, and stat checks it at the end.
    ASSERT_TRUE(PropertyList::writeFile(ours, sampleDictionary(), 0600));

    // The script checks our file value by value, then writes one dictionary in XML and one in
    // binary form for us to read. Any failed assert ends Python with a nonzero exit code and puts
    // its message on stderr.
    const QString script = QStringLiteral(R"(
import plistlib, sys, datetime
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
assert d['huge'] == 2**64 - 1, d['huge']
assert d['aboveSigned'] == 2**63
assert d['negative'] == -42 and isinstance(d['negative'], int)
assert d['true'] is True and d['false'] is False
assert d['date'] == datetime.datetime(2026, 3, 29, 1, 30, 15), d['date']
assert d['data'] == b'\x00\x01\xff'
assert d['string'] == 'Ж é <&> 😀'
out = {'n': 7, 'big': 2**64 - 2, 'b': True, 'when': datetime.datetime(2030, 1, 2, 3, 4, 5), 'list': [1, 'x']}
with open(sys.argv[2], 'wb') as f:
    plistlib.dump(out, f, fmt=plistlib.FMT_XML)
with open(sys.argv[3], 'wb') as f:
    plistlib.dump(out, f, fmt=plistlib.FMT_BINARY)
)");
    const QString xmlFromPython = dir.filePath(QStringLiteral("python.plist"));
    const QString binaryFromPython = dir.filePath(QStringLiteral("python.bplist"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, ours, xmlFromPython, binaryFromPython});
    // The 30 s bound makes a hung interpreter fail the test instead of blocking it.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();

    // Both files must give the same values, so the binary reader is checked as well as the XML
    // one. The naive datetime that plistlib writes must read back as UTC.
    for (const QString &path : {xmlFromPython, binaryFromPython}) {
        const QVariantMap map = PropertyList::readFile(path).toMap();
        EXPECT_EQ(map.value(QStringLiteral("n")).toLongLong(), 7) << path.toStdString();
        EXPECT_EQ(map.value(QStringLiteral("big")).toULongLong(), std::numeric_limits<quint64>::max() - 1);
        EXPECT_EQ(map.value(QStringLiteral("b")).typeId(), QMetaType::Bool);
        EXPECT_EQ(map.value(QStringLiteral("when")).toDateTime(),
                  QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
        EXPECT_EQ(map.value(QStringLiteral("list")).toList().size(), 2);
    }
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(ours).constData(), &status), 0);
    // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A value the format has no type for fails the whole write, names the value,
// and leaves the file that was there as it was.
TEST(PropertyList, AValueItCannotWriteFailsTheWriteAndKeepsTheOldFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kept.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, sampleDictionary(), 0600));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();

    // Each case holds a value with no property-list type, or an invalid date, with the text the
    // error must contain to locate it. That text is a key, or a path such as [0]/list[1] for the
    // second item of key list in the first array element, or the type name at the root.
    const struct {
        const char *what;
        QVariant root;
        const char *named;
    } cases[] = {
        {"in a dictionary", QVariantMap{{QStringLiteral("ok"), 1}, {QStringLiteral("odd"), QVariant::fromValue(QPoint(1, 2))}},
         "odd"},
        {"deep in an array", QVariantList{QVariantMap{{QStringLiteral("list"), QVariantList{1, QVariant::fromValue(QSize(3, 4))}}}},
         "[0]/list[1]"},
        {"an invalid date", QVariantMap{{QStringLiteral("when"), QDateTime()}}, "when"},
        {"at the root", QVariant::fromValue(QPoint(5, 6)), "QPoint"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        // writeXml shows failure by returning empty bytes together with the error text.
        EXPECT_TRUE(PropertyList::writeXml(c.root, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
        error.clear();
        // writeFile must fail without touching the old file. The next checks compare its bytes and
        // the folder listing, hidden files included, so a leftover temporary file would show up.
        EXPECT_FALSE(PropertyList::writeFile(path, c.root, 0600, &error));
        EXPECT_FALSE(error.isEmpty());
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), old);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.plist")})
            << "no temporary file left behind";
    }
}
