#pragma once

#include <filesystem>
#include <vector>

#include "engine/log_sink.h"

namespace vel::engine {

// Rewrites a first-generation package as a native package of one entry. A backup is made first
// ("<package>.bak", numbered when taken) while the original keeps its name; the new package is
// written beside it and takes the name only when complete, so that a conversion stopped at any
// point leaves the original or the new package there, never a part. On success the backup is
// removed when `removeBackup` is set; on any failure it is taken away again. Backups left by
// earlier conversions are named in the log. `tempFolder` receives the raw and encoded temporary
// files, which are removed on every path out. Every step is logged; a file that cannot be opened or
// created ends the conversion by a VelError after the restore.
bool ConvertFirstGenerationPackage(const std::filesystem::path& package, LogSink& log,
                                   bool removeBackup, const std::filesystem::path& tempFolder);

// The backups of a package that earlier conversions left: "<package>.bak" and its numbered
// successors, as far as they run without a gap.
std::vector<std::filesystem::path> conversionBackupsOf(const std::filesystem::path& package);

}  // namespace vel::engine
