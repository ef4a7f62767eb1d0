#pragma once

#include <filesystem>

#include "engine/log_sink.h"

namespace vel::engine {

// Rewrites a first-generation package in place as a native package of one entry. The old file
// is moved to a backup name first ("<package>.bak", numbered when taken); on success the backup
// is removed when `removeBackup` is set, and on any failure after it was made it is moved back,
// so the original is never lost. `tempFolder` receives the raw and encoded temporary files,
// which are removed on every path out. Every step is logged; a file that cannot be opened or
// created ends the conversion by a VelError after the restore.
bool ConvertFirstGenerationPackage(const std::filesystem::path& package, LogSink& log,
                                   bool removeBackup, const std::filesystem::path& tempFolder);

}  // namespace vel::engine
