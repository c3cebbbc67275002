/*
 * Seeds a generator with series, fills (size + 3) / 4 words and keeps size bytes, so size 5 draws
 * two words.
 */
#include "RandomBytes.h"

#include <QList>
#include <QRandomGenerator>

QByteArray randomBytes(qsizetype size, quint32 series)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(series).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}
