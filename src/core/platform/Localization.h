#pragma once

#include <QString>

// Every user-visible text goes through here, with its English wording as the
// key. Texts that take arguments use Qt's %1, %2 markers.
QString localized(const char *englishText);
