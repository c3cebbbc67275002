#include "Localization.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

// Gives messages used as formats their English wording (where the arguments
// go) when no translation of the user's language has one.
const QTranslator &englishTable()
{
    static const QTranslator *const table = [] {
        auto *translator = new QTranslator;
        if (!translator->load(QStringLiteral(":/i18n/norvi_en.qm"))) {
            qWarning("The English message table is missing");
        }
        return translator;
    }();
    return *table;
}

} // namespace

QString localized(const char *englishText)
{
    const QString text = QCoreApplication::translate("norvi", englishText);
    if (text != QString::fromUtf8(englishText)) {
        return text;
    }
    const QString english = englishTable().translate("norvi", englishText);
    return english.isEmpty() ? text : english;
}

QString localized(const char *englishText, const QString &argument)
{
    const QString format = localized(englishText);
    return format.contains(QStringLiteral("%1")) ? format.arg(argument) : format;
}
