#pragma once

#include <QByteArray>
#include <QString>

namespace XmlSafeText {

// The text in UTF-8 with the characters XML 1.0 cannot hold, not even as
// references, replaced by U+FFFD. Messages carry file names, which may hold
// control characters; written as they are they would make the whole month's
// log unreadable.
QByteArray utf8(const QString &text);

} // namespace XmlSafeText
