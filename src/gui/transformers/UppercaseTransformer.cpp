/*
 * Capitalizes strings; any other type gives an invalid value.
 */
#include "UppercaseTransformer.h"

QVariant UppercaseTransformer::transformedValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? QVariant(value.toString().toUpper()) : QVariant();
}
