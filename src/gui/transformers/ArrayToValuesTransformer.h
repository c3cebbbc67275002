#pragma once

#include <QMetaType>
#include <QVariant>

// A list of texts shown as one text, "pdf, tmp, log", and read back from what
// the user typed there.
class ArrayToValuesTransformer
{
public:
    static bool allowsReverseTransformation() { return true; }
    static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }

    // A list of texts joined with ", "; none for anything else.
    static QVariant transformedValue(const QVariant &value);
    // A QStringList: the text split at every comma, each piece trimmed of
    // spaces and tabs, empty pieces kept; an empty list for none.
    static QVariant reverseTransformedValue(const QVariant &value);
};
