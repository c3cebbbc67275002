// Inflates arbitrary bytes; whatever inflates must survive a round trip.

#include "archives/DataAdditions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> inflated = DataAdditions::zlibInflate(input);
    // Empty output is skipped; any other inflated result must deflate at level 6 and inflate back
    // to exactly the same bytes.
    if (inflated && !inflated->isEmpty()) {
        const std::optional<QByteArray> again = DataAdditions::zlibDeflate(*inflated, 6);
        if (!again || DataAdditions::zlibInflate(*again) != inflated) {
            std::abort();
        }
    }
    return 0;
}
