#pragma once

#include <QString>

namespace StringAdditions {

// The MD5 digest of the text's UTF-8 bytes as 32 lowercase hexadecimal digits.
QString MD5(const QString &text);

} // namespace StringAdditions
