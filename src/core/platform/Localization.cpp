#include "Localization.h"

#include <QCoreApplication>

QString localized(const char *englishText)
{
    return QCoreApplication::translate("norvi", englishText);
}

QString localized(const char *englishText, const QString &argument)
{
    const QString format = localized(englishText);
    return format.contains(QStringLiteral("%1")) ? format.arg(argument) : format;
}
