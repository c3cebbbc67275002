#pragma once

#include <QString>

// Every user-visible text goes through here, with its English wording as the
// key. Texts that take arguments use Qt's %1, %2 markers.
QString localized(const char *englishText);
// The message used as a format with one argument. A wording without a marker
// stays as it is: the argument only shows where a translation asks for it.
QString localized(const char *englishText, const QString &argument);
