#pragma once

#include <zip.h>

#include <memory>

// Owns an open libzip archive; dropping it discards every pending change.
struct ZipArchiveDiscarder {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDiscarder>;
