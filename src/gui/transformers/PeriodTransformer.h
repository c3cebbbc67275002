#pragma once

#include <QMetaType>
#include <QVariant>

// A task's period (1 daily, 2 weekly, 3 monthly, anything else by hand) as
// the word the user reads.
class PeriodTransformer
{
public:
    static bool allowsReverseTransformation() { return false; }
    static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }

    // None for anything but a number (a text of digits included).
    static QVariant transformedValue(const QVariant &value);
};
