/*
 * Supplies the shared wording of the two restore questions; each message passes its key and the
 * path to localized.
 */
#include "TransferQuestions.h"

#include "platform/Localization.h"

QString TransferQuestions::title()
{
    return localized("Warning");
}

QString TransferQuestions::overwriteMessage(const QString &path)
{
    return localized("The file already exist, are you sure you want to overwrite it ?", path);
}

QString TransferQuestions::pinCodeMessage(const QString &path)
{
    return localized("The file has been encrypted with a different PIN code. Please enter it.", path);
}
