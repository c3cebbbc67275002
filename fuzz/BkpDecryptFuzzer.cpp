// Opens arbitrary bytes as a "bkp" container and inflates what comes out, as
// a restore does; the same bytes as data must come back from a container.

#include "archives/DataAdditions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString password = QStringLiteral("4711");
    if (const std::optional<QByteArray> plain = DataAdditions::dataDecryptedWithPassword(input, password)) {
        DataAdditions::zlibInflate(*plain);
    }
    const std::optional<QByteArray> container = DataAdditions::dataEncryptedWithPassword(input, password);
    if (!container || DataAdditions::dataDecryptedWithPassword(*container, password) != input) {
        std::abort();
    }
    return 0;
}
