#include "Localization.h"

#include <QCoreApplication>

QString localized(const char *englishText)
{
    return QCoreApplication::translate("norvi", englishText);
}
