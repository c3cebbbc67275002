/*
 * Reads a stored yyyy-MM-dd text as a QDate.
 */
#include "RenewalDateTransformer.h"

#include <QDate>

QVariant RenewalDateTransformer::transformedValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    const QDate date = QDate::fromString(value.toString(), QStringLiteral("yyyy-MM-dd"));
    // An impossible date such as 2011-02-30 gives no value rather than an invalid date.
    return date.isValid() ? QVariant(date) : QVariant();
}
