/*
 * Checks the remote naming helpers. A date is encoded as a hex stamp of its day count. A stored
 * name is DATET, the stamp, a dash, the name converted to Latin-1, a dot and the extension, and
 * extractFilename and extractDate take it apart again. Names outside Latin-1 are converted and
 * logged, which SystemLogCapture records here. Names without a valid stamp keep their whole text
 * or give no date, and path ancestry and a hex dump of each code unit are checked as well.
 */
#include "QtPrinters.h"
#include "SystemLogCapture.h"

#include "platform/StringAdditionsNaming.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace StringAdditions;

namespace {

// Every date here is built in UTC, since a decoded stamp must come back in UTC.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), QTimeZone::utc());
}

// Every stored name below uses this instant, so each one starts with DATET40e3b310c6bb5aa5-.
const QDateTime June15 = utc(2010, 6, 15, 12, 34, 56);
const QString June15Stamp = QStringLiteral("40e3b310c6bb5aa5");

// Stamps worked out apart from this code: the days since 30 December 1899 as
// an IEEE 754 double, its bits printed with "%llx" (Python's struct module).
struct StampCase {
    QDateTime date;
    const char *stamp;
    QDateTime decoded;
};

} // namespace

TEST(StringAdditionsNaming, DateStampsAreTheBitsOfTheDayCount)
{
    // Each case gives a date, its stamp and the date that stamp decodes to. The epoch has a day
    // count of zero, printed as 0 with no leading zeros, and earlier dates give negative counts.
    const StampCase cases[] = {
        {June15, "40e3b310c6bb5aa5", June15},
        {utc(1899, 12, 30), "0", utc(1899, 12, 30)},
        {utc(1900, 1, 1), "4000000000000000", utc(1900, 1, 1)},
        {utc(1899, 12, 29), "bff0000000000000", utc(1899, 12, 29)},
        {utc(1899, 12, 29, 18), "bfd0000000000000", utc(1899, 12, 29, 18)},
        {utc(1970, 1, 1), "40d8f84000000000", utc(1970, 1, 1)},
        {utc(2024, 2, 29, 23, 59, 59), "40e624ffffe7ba37", utc(2024, 2, 29, 23, 59, 59)},
        {utc(2038, 1, 19, 3, 14, 8), "40e89f0450672895", utc(2038, 1, 19, 3, 14, 8)},
        // Fractions of a second decode to the nearest second.
        {utc(2010, 6, 15, 12, 34, 56, 700), "40e3b310c6cc584a", utc(2010, 6, 15, 12, 34, 57)},
        {utc(2010, 6, 15, 12, 34, 56, 300), "40e3b310c6c2a2c7", utc(2010, 6, 15, 12, 34, 56)},
        {utc(2010, 6, 15, 23, 59, 59, 800), "40e3b31ffffb253f", utc(2010, 6, 16)},
    };
    for (const StampCase &c : cases) {
        EXPECT_EQ(hexStringForDate(c.date), QLatin1String(c.stamp)) << c.date.toString(Qt::ISODateWithMs).toStdString();
        const QDateTime decoded = dateFromHexString(QLatin1String(c.stamp));
        EXPECT_EQ(decoded, c.decoded) << c.stamp;
        // The decoded date must also be in UTC, not merely equal as an instant.
        EXPECT_EQ(decoded.timeSpec(), Qt::UTC);
    }
    // The same instant in another time zone has the same stamp.
    EXPECT_EQ(hexStringForDate(June15.toTimeZone(QTimeZone(QByteArrayLiteral("Europe/Paris")))), June15Stamp);
}

TEST(StringAdditionsNaming, TextsThatAreNoStampGiveNoDate)
{
    // Empty text, non-hex characters and a sign give no date, and so do the two all-hex stamps.
    // Seventeen digits exceed the 64 bits of a double.
    const char *cases[] = {"", "zz", "-1", "7ff0000000000000", "fff8000000000000", "11112222333344445"};
    for (const char *stamp : cases) {
        EXPECT_FALSE(dateFromHexString(QLatin1String(stamp)).isValid()) << stamp;
    }
    // Like "%llx", reading stops at the first character that is no hex digit.
    EXPECT_EQ(dateFromHexString(June15Stamp + QStringLiteral(" tail")), June15);
    // An invalid date gives an empty stamp, not the stamp of some default value.
    EXPECT_TRUE(hexStringForDate(QDateTime()).isEmpty());
}

TEST(StringAdditionsNaming, StoredNamesGiveBackTheirNameAndDate)
{
    const struct {
        const char16_t *name;
        const char *extension;
    } cases[] = {
        {u"report.pdf", "zip"},
        {u"archive.tar.gz", "zip"},
        {u"no extension", "zip"},
        {u"my-file.txt", "zip"},
        {u"--", "zip"},
        {u".profile", "zip"},
        {u"trailing.", "zip"},
        {u"\u00e9t\u00e9 \u00e0 No\u00ebl.txt", "zip"},
        {u"r\u00e9sum\u00e9 \u00a9 \u00ff.doc", "fic"},
    };
    // One capture spans all the cases, because Latin-1 names must log nothing.
    SystemLogCapture log;
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString extension = QLatin1String(c.extension);
        const QString stored = remoteFilenameWithDate(name, June15, extension);
        // For example, report.pdf with zip gives DATET40e3b310c6bb5aa5-report.pdf.zip. The name
        // keeps its own dots, so extractFilename strips only the final extension.
        EXPECT_EQ(stored, QStringLiteral("DATET40e3b310c6bb5aa5-") + name + u'.' + extension);
        EXPECT_EQ(extractFilename(stored), name);
        EXPECT_EQ(extractDate(stored), June15) << stored.toStdString();
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST(StringAdditionsNaming, NamesOutsideLatin1AreConvertedAndLogged)
{
    const struct {
        const char16_t *name;
        const char16_t *converted;
    } cases[] = {
        {u"\u041e\u0442\u0447\u0451\u0442.pdf", u"?????.pdf"},
        // One substitute per character, also outside the basic plane.
        {u"\U0001F600 smile.txt", u"? smile.txt"},
        {u"5 \u20ac.txt", u"5 ?.txt"},
        // Decomposed accents are composed into their Latin-1 letters.
        {u"e\u0301te\u0301.txt", u"\u00e9t\u00e9.txt"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case, so every name must log exactly one INFO line giving the
        // original and the converted text.
        SystemLogCapture log;
        const QString name = QString::fromUtf16(c.name);
        const QString converted = QString::fromUtf16(c.converted);
        const QString stored = remoteFilenameWithDate(name, June15, QStringLiteral("zip"));
        EXPECT_EQ(stored, QStringLiteral("DATET40e3b310c6bb5aa5-") + converted + QStringLiteral(".zip"));
        EXPECT_EQ(extractFilename(stored), converted);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("INFO : Converting unsupported ISO Latin 1 characters in ") +
                                           name + QStringLiteral(" => ") + converted});
    }
}

TEST(StringAdditionsNaming, NewlinesAreTrimmedFromBothEndsOnly)
{
    // Line breaks, U+2028 included, are trimmed from the two ends only. The spaces just inside
    // them stay, which gives the leading space and the space before .zip.
    EXPECT_EQ(remoteFilenameWithDate(QStringLiteral("\n\r name.txt \u2028\n"), June15, QStringLiteral("zip")),
              QStringLiteral("DATET40e3b310c6bb5aa5- name.txt .zip"));
    // A newline inside the name is kept as it is.
    EXPECT_EQ(remoteFilenameWithDate(QStringLiteral("a\nb"), June15, QStringLiteral("fic")),
              QStringLiteral("DATET40e3b310c6bb5aa5-a\nb.fic"));
}

TEST(StringAdditionsNaming, NamesWithoutStampKeepTheirWholeText)
{
    // A name is cut only when it starts with DATET, in exactly that case, and has a dash after it.
    // The date also needs a valid stamp. Only the last extension is dropped, so a .temp suffix
    // leaves a.txt.zip.
    const struct {
        const char *stored;
        const char *filename;
        bool hasDate;
    } cases[] = {
        {"notes.txt", "notes.txt", false},
        {"DATETnodash.txt.zip", "DATETnodash.txt.zip", false},
        {"datet40e3b310c6bb5aa5-a.txt.zip", "datet40e3b310c6bb5aa5-a.txt.zip", false},
        {"DATET40e3b310c6bb5aa5-my-file.txt.zip", "my-file.txt", true},
        {"DATET40e3b310c6bb5aa5-a.txt.zip.temp", "a.txt.zip", true},
        {"DATETxyz-a.txt.zip", "a.txt", false},
        {"DATET-a.zip", "a", false},
    };
    for (const auto &c : cases) {
        const QString stored = QLatin1String(c.stored);
        EXPECT_EQ(extractFilename(stored), QLatin1String(c.filename)) << c.stored;
        EXPECT_EQ(extractDate(stored).isValid(), c.hasDate) << c.stored;
        if (c.hasDate) {
            EXPECT_EQ(extractDate(stored), June15);
        }
    }
}

TEST(StringAdditionsNaming, DescendantsAreFoundComponentByComponent)
{
    const struct {
        const char *path;
        const char *ancestor;
        bool descendant;
    } cases[] = {
        {"/a/b/c", "/a/b", true},    {"/a/b", "/a/b", false}, {"/a/bc", "/a/b", false},
        {"/a/b", "/a/b/c", false},   {"/a", "/", true},       {"/", "/", false},
        {"/a//b/c/", "/a/b/", true}, {"a/b", "/a", false},    {"/A/b", "/a", false},
    };
    // Paths are compared component by component, case-sensitively, after the empty components from
    // repeated or trailing slashes are dropped. So /a/bc is not below /a/b, a path is not below
    // itself, and a relative path is below no absolute one.
    for (const auto &c : cases) {
        EXPECT_EQ(isDescendantOfPath(QLatin1String(c.path), QLatin1String(c.ancestor)), c.descendant)
            << c.path << " below " << c.ancestor;
    }
}

TEST(StringAdditionsNaming, HexStringWritesEveryCodeUnit)
{
    // Each UTF-16 code unit is written as lowercase hex, with at least two digits and no padding
    // to four. So é gives e9 and € gives 20ac, and a character outside the basic plane gives both
    // its surrogates.
    EXPECT_EQ(hexString(QStringLiteral("AB")), QStringLiteral("4142"));
    EXPECT_EQ(hexString(QStringLiteral("\u00e9\u20ac\n")), QStringLiteral("e920ac0a"));
    EXPECT_EQ(hexString(QStringLiteral("\U0001F600")), QStringLiteral("d83dde00"));
    EXPECT_EQ(hexString(QString()), QString());
}
