#pragma once

#include <filesystem>

namespace tarnwick::platform {

// Whether a folder keeps what the program writes there as the user's own,
// as the settings beside the program need: its owner is the user,
// Administrators or SYSTEM, and no access-allowed entry of its DACL (those
// that new files inherit included) lets anyone else add, replace or delete a
// file there, or change who may. A folder without a DACL is open to all.
//
// `securityDescriptor` holds the owner and DACL (a SECURITY_DESCRIPTOR),
// `user` the user's SID; kept apart from the file system for the tests.
bool OnlyTrustedMayChange(const void* securityDescriptor, const void* user);

// The same for the folder at `dir` and the user this process runs as; false
// when either can't be read.
bool OnlyTrustedMayChangeFolder(const std::filesystem::path& dir);

}  // namespace tarnwick::platform
