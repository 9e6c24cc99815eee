// The paths of this copy of the program, with settings and lists where core/config/data_folder.h
// says they live.
#pragma once
#include <filesystem>

#include "core/config/settings.h"

namespace quill {

// For an installed copy the per-user folder is created and filled with the shipped defaults it
// lacks; when that is refused the copy keeps its files beside the program, as a portable one.
Paths ProgramPaths(const std::filesystem::path& programFile);

}  // namespace quill
