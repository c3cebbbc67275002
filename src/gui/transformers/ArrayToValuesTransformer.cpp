/*
 * Joins a list of strings into one comma-separated text for display, and splits typed text back
 * into a QStringList.
 */
#include "ArrayToValuesTransformer.h"

#include <QStringList>

QVariant ArrayToValuesTransformer::transformedValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QStringLiteral(", "));
    }
    // A QVariantList counts only when every element is a QString; a single number anywhere makes
    // the result invalid, never partial.
    if (value.typeId() != QMetaType::QVariantList) {
        return {};
    }
    QStringList texts;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString) {
            return {};
        }
        texts.append(element.toString());
    }
    return texts.join(QStringLiteral(", "));
}

QVariant ArrayToValuesTransformer::reverseTransformedValue(const QVariant &value)
{
    QStringList values;
    // A non-string gives an empty list, not an invalid value.
    if (value.typeId() != QMetaType::QString) {
        return values;
    }
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // " pdf ,, tmp\t" gives "pdf", "" and "tmp"; an empty text gives a list of one empty string.
    for (const QString &piece : value.toString().split(QLatin1Char(','))) {
        // Only spaces and tabs: anything else typed there stays visible.
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && isBlank(piece.at(start))) {
            ++start;
        }
        while (end > start && isBlank(piece.at(end - 1))) {
            --end;
        }
        values.append(piece.mid(start, end - start));
    }
    return values;
}
