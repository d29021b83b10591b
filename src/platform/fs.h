#pragma once
// File system: the one way to join a path and the one way to write a file.
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/bytes.h"

namespace hotshell::fs {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool Exists(const std::string& path);        // a regular file exists there
bool FolderExists(const std::string& path);  // a folder exists there
bool Delete(const std::string& path);        // true when a file was removed
void CreateFolders(const std::string& path); // throws Error

// The platform's path join (as a phone's runtime joins folder and name): a separator is
// added unless the folder already ends with one; an absolute name replaces the folder.
std::string Join(const std::string& folder, const std::string& name);

// The confined join for names that come from outside (configuration, download names):
// the joined path, or nothing when the name is empty, absolute, or leaves the folder.
std::optional<std::string> JoinInside(const std::string& folder, const std::string& name);

// Whole-file write that is atomic: temporary file in the same folder, flush, rename.
// Readers see the old bytes or the new bytes, never a part. Throws Error with the reason.
void WriteAtomic(const std::string& path, ByteView bytes);

Bytes ReadAll(const std::string& path);  // throws Error

}  // namespace hotshell::fs
