/*
 * Maps a numeric period code to its localized word; any other type gives an invalid value.
 */
#include "PeriodTransformer.h"

#include "platform/Localization.h"

QVariant PeriodTransformer::transformedValue(const QVariant &value)
{
    const int type = value.typeId();
    if (type != QMetaType::Int && type != QMetaType::UInt && type != QMetaType::LongLong &&
        type != QMetaType::ULongLong && type != QMetaType::Double) {
        return {};
    }
    // Compared as a double, so int 2 and 2.0 both read Weekly, while 0 or 2.5 read Manually.
    const double period = value.toDouble();
    if (period == 1) {
        return localized("Daily");
    }
    if (period == 2) {
        return localized("Weekly");
    }
    if (period == 3) {
        return localized("Monthly");
    }
    return localized("Manually");
}
