#pragma once

#include <QVariant>

// Shows a byte count as its size text ("1.0 MB"). Works one way only.
class SizeTransformer
{
public:
    // The size text of a number's unsigned 64-bit value; none for anything
    // that is not a number (a text included).
    static QVariant transformedValue(const QVariant &value);
};
