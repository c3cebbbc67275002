/*
 * Turns any numeric type into its byte-size text.
 */
#include "SizeTransformer.h"

#include "platform/StringAdditionsSizes.h"

QVariant SizeTransformer::transformedValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Long and ULong are accepted as well; text of digits is not.
        return StringAdditions::byteSizeWithULongLong(value.toULongLong());
    default:
        return QVariant();
    }
}
