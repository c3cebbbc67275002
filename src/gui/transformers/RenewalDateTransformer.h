#pragma once

#include <QDate>
#include <QMetaType>
#include <QVariant>

// The account's renewal date, stored as the storage wrote it ("2011-03-31"),
// as a date (QDate).
class RenewalDateTransformer
{
public:
    static bool allowsReverseTransformation() { return false; }
    static QMetaType transformedValueClass() { return QMetaType::fromType<QDate>(); }

    // None for anything but a text of that form.
    static QVariant transformedValue(const QVariant &value);
};
