#include "StringAdditionsSizes.h"

#include "platform/Localization.h"

#include <cmath>
#include <limits>

namespace {

QString countWithWord(quint64 count, const char *singular, const char *plural)
{
    return QString::number(count) + QLatin1Char(' ') + localized(count == 1 ? singular : plural);
}

} // namespace

namespace StringAdditions {

QString byteSizeWithULongLong(quint64 size, const QString &unit)
{
    constexpr double perKilo = 1.0 / 1024.0;
    if (size <= 1023) {
        return QString::number(size) + QLatin1Char(' ') + unit;
    }
    if (size <= 1048575) {
        return QString::number(size >> 10) + QLatin1String(" K") + unit;
    }
    // QString::asprintf formats with the C locale, whatever the user's one is.
    if (size <= 1073741823) {
        return QString::asprintf("%.1f M", double(size) * perKilo * perKilo) + unit;
    }
    return QString::asprintf("%.1f G", double(size) * perKilo * perKilo * perKilo) + unit;
}

QString byteSizeWithULongLong(quint64 size)
{
    return byteSizeWithULongLong(size, localized("B"));
}

QString timeWithULongLong(quint64 seconds)
{
    const quint64 hours = seconds / 3600;
    const quint64 rest = seconds - 3600 * hours;
    const quint64 minutes = rest / 60;
    const quint64 remainder = rest - 60 * minutes;

    QString text;
    if (hours != 0) {
        text += countWithWord(hours, "hour", "hours") + QLatin1Char(' ');
    }
    if (minutes != 0) {
        text += countWithWord(minutes, "minute", "minutes") + QLatin1Char(' ');
    }
    // Zero seconds read "0 second", as one second does.
    text += QString::number(remainder) + QLatin1Char(' ') + localized(remainder <= 1 ? "second" : "seconds");
    return text;
}

QString durationWithTimeInterval(double interval)
{
    // Converting NaN or an out-of-range double to int is undefined, so such
    // intervals are pinned to the nearest representable duration first.
    int total = 0;
    if (interval >= double(std::numeric_limits<int>::max())) {
        total = std::numeric_limits<int>::max();
    } else if (interval > 0) {
        total = int(std::trunc(interval));
    }
    const int hours = total / 3600;
    const int minutes = (total % 3600) / 60;
    const int seconds = total % 60;
    return QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
}

} // namespace StringAdditions
