/*
 * Pins the text produced by the StringAdditions formatters: byte sizes with a unit letter, seconds
 * spelled out in words, and intervals as hours, minutes and seconds. The one-decimal sizes are
 * also compared with snprintf output taken under the C numeric locale, with a decimal-comma locale
 * set for the whole process. The tables cover range boundaries, zero, and the largest quint64.
 */
#include "platform/StringAdditionsSizes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <locale.h>

using namespace StringAdditions;

namespace {

struct SizeCase {
    quint64 size;
    const char *text;
};

struct TimeCase {
    quint64 seconds;
    const char *text;
};

struct DurationCase {
    double interval;
    const char *text;
};

// printf's own "%.1f" in the C locale: the reference for the one-decimal texts.
QString cFormat(const char *format, double value)
{
    // newlocale and uselocale change the numeric locale of this thread only. The process-wide
    // setlocale in the rounding test therefore stays in force for the code under test while the
    // reference still prints a dot. The locale is restored and freed before returning.
    locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    locale_t previous = uselocale(cLocale);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    uselocale(previous);
    freelocale(cLocale);
    return QString::fromLatin1(buffer);
}

} // namespace

TEST(StringAdditionsSizes, ByteSizeAtEveryRangeBoundary)
{
    // The rows expect whole bytes below 1024 and whole KB truncated, so 2047 gives 1 KB and
    // 1048575 gives 1023 KB. From 1 MB on, one rounded decimal is used. 1073741823 is a hair under
    // 1024 MB, which prints as "1024.0 MB" instead of moving up to GB. GB is the top unit, so the
    // quint64 maximum gives 2^34 GB.
    const SizeCase cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {2047, "1 KB"},
        {12345, "12 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {5368709120ULL, "5.0 GB"},
        {std::numeric_limits<quint64>::max(), "17179869184.0 GB"},
    };
    for (const SizeCase &entry : cases) {
        EXPECT_EQ(byteSizeWithULongLong(entry.size).toStdString(), entry.text) << entry.size;
    }
}

TEST(StringAdditionsSizes, UnitFollowsTheSizeLetter)
{
    // The unit string follows the prefix letter. An empty unit (last line) leaves the letter
    // alone.
    EXPECT_EQ(byteSizeWithULongLong(2048, QStringLiteral("B/s")), QStringLiteral("2 KB/s"));
    EXPECT_EQ(byteSizeWithULongLong(100, QStringLiteral("B/s")), QStringLiteral("100 B/s"));
    EXPECT_EQ(byteSizeWithULongLong(3 * 1048576, QStringLiteral("B/s")), QStringLiteral("3.0 MB/s"));
    EXPECT_EQ(byteSizeWithULongLong(1073741824, QString()), QStringLiteral("1.0 G"));
}

TEST(StringAdditionsSizes, OneDecimalRoundsAsPrintfAndIgnoresTheUserLocale)
{
    // A locale with a decimal comma, if the machine has one, must not leak in.
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer setlocale returns may be overwritten by the next setlocale call, so the name is
    // copied before the locale changes. If de_DE.UTF-8 is not installed, that call fails and the
    // loop runs under the old locale.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    // Values right around the halfway points of the one-decimal rounding.
    for (quint64 size = 1048576; size < 1048576 * 3; size += 52427) {
        const double megabytes = double(size) / 1048576.0;
        EXPECT_EQ(byteSizeWithULongLong(size, QString()), cFormat("%.1f M", megabytes)) << size;
    }
    // The step 53687091 is about 0.05 GB (1073741824 × 0.05 = 53687091.2), for the same halfway
    // probing in the GB range.
    for (quint64 size = 1073741824; size < 1073741824ULL * 3; size += 53687091) {
        const double gigabytes = double(size) / 1073741824.0;
        EXPECT_EQ(byteSizeWithULongLong(size, QString()), cFormat("%.1f G", gigabytes)) << size;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringAdditionsSizes, TimeInWords)
{
    // The rows expect the singular "second" for 0 and 1, zero minutes left out, and zero seconds
    // kept once a larger unit shows. Hours never roll into days: the quint64 maximum is
    // 5124095576030431 × 3600 + 15 seconds.
    const TimeCase cases[] = {
        {0, "0 second"},
        {1, "1 second"},
        {2, "2 seconds"},
        {59, "59 seconds"},
        {60, "1 minute 0 second"},
        {61, "1 minute 1 second"},
        {120, "2 minutes 0 second"},
        {3600, "1 hour 0 second"},
        {3601, "1 hour 1 second"},
        {3661, "1 hour 1 minute 1 second"},
        {7322, "2 hours 2 minutes 2 seconds"},
        {86399, "23 hours 59 minutes 59 seconds"},
        {std::numeric_limits<quint64>::max(), "5124095576030431 hours 15 seconds"},
    };
    for (const TimeCase &entry : cases) {
        EXPECT_EQ(timeWithULongLong(entry.seconds).toStdString(), entry.text) << entry.seconds;
    }
}

TEST(StringAdditionsSizes, Duration)
{
    // The rows expect fractions to be dropped (59.9 gives 59) and hours to grow past 24 and past
    // two digits. 1e12 is clamped to 2147483647 seconds, which is 596523 × 3600 + 14 × 60 + 7. NaN
    // and negatives give zero.
    const DurationCase cases[] = {
        {0, "00:00:00"},
        {0.999, "00:00:00"},
        {59.9, "00:00:59"},
        {60, "00:01:00"},
        {3599, "00:59:59"},
        {3725, "01:02:05"},
        {86400, "24:00:00"},
        {360000, "100:00:00"},
        // Beyond 32 bits and not-a-number are pinned instead of undefined.
        {1e12, "596523:14:07"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {-5, "00:00:00"},
    };
    for (const DurationCase &entry : cases) {
        EXPECT_EQ(durationWithTimeInterval(entry.interval).toStdString(), entry.text) << entry.interval;
    }
}
