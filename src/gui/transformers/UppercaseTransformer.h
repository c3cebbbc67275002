#pragma once

#include <QMetaType>
#include <QVariant>

// A text in capitals.
class UppercaseTransformer
{
public:
    static bool allowsReverseTransformation() { return false; }
    static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }

    // None for anything but a text.
    static QVariant transformedValue(const QVariant &value);
};
