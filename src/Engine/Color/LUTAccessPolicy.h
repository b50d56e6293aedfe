#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tamrin {

// Which LUT files the program opens when a document or an agent names them: the built-in looks
// (the resource bundle), the input-LUT store, the program's own look folder, and folders the user
// picked in a panel during this run. A path must be absolute, free of "." and ".." components and
// lie inside one of those folders; the read itself refuses symbolic links below that folder.
namespace LUTAccessPolicy {

// Application Support/InputLUTs: where imported camera LUTs are stored.
std::filesystem::path inputLUTStoreFolder();
// Application Support/LUTs: the program's folder of user looks.
std::filesystem::path lookFolder();

// The user chose this folder (an open panel): its files may be read until the process ends.
void grantFolder(const std::filesystem::path& folder);

bool allows(const std::filesystem::path& file);

// The allowed folder `file` lies in (the folder itself may be reached through links; nothing
// below it may), or nothing.
std::optional<std::filesystem::path> allowedRoot(const std::filesystem::path& file);

}  // namespace LUTAccessPolicy

}  // namespace tamrin
