#pragma once
// File system: the one way to join a path and the one way to write a file.
#include <optional>
#include <stdexcept>
#include <string>

#include "services/bytes.h"

namespace hotshell::fs {

struct Error : std::runtime_error {  // message names the path and the system's reason
  using std::runtime_error::runtime_error;
};

bool Exists(const std::string& path);        // a regular file exists there (links followed)
bool FolderExists(const std::string& path);  // a folder exists there
bool Delete(const std::string& path);        // true when a file was removed; false when none was
                                             // there; throws Error when removing fails
void CreateFolders(const std::string& path); // with every missing parent; throws Error

// The platform's path join (as a phone's runtime joins folder and name): a separator is
// added unless the folder is empty or already ends with one; an absolute name replaces the
// folder; an empty name leaves the folder as it is. Only for names the app itself made.
std::string Join(const std::string& folder, const std::string& name);

// The confined join for names that come from outside (configuration, download names):
// the joined path, or nothing when the name is empty, absolute, holds a NUL, or once
// lexically normalised ("a/./b" → "a/b", "a/../b" → "b") is not strictly inside the folder.
// The path returned uses the normalised name, so no ".." ever reaches the system.
std::optional<std::string> JoinInside(const std::string& folder, const std::string& name);

// Whole-file write that is atomic: the bytes go to a new temporary file in the same folder
// (".<name>.tmp-<unique>"), are flushed to the device, and the temporary file is renamed
// over the target, after which the folder is flushed too. Readers see the old bytes or the
// new bytes, never a part. On failure the temporary file is removed, the target is left as
// it was and Error is thrown with the path and the reason. A process killed mid-write can
// leave its temporary file behind (never the target half-written); nothing reads those.
// The folder must exist.
//
// With Sync::AtBarrier the device flush waits for the next SyncDeferred: the write is still
// atomic for a killed process (the kernel keeps what was renamed), only a power cut before the
// barrier can lose or tear it. Writers that record what they wrote (a settings key naming the
// file) make that record durable only after the barrier, so a record never outlives its file.
enum class Sync { Now, AtBarrier };
void WriteAtomic(const std::string& path, ByteView bytes, Sync sync = Sync::Now);

// Flushes every file written with Sync::AtBarrier since the last call, then each of their folders
// once. Files removed meanwhile are skipped. Returns how many files were flushed; throws Error
// naming the first that could not be (the rest are still flushed).
size_t SyncDeferred();

// Removes what killed atomic writes left in `folder` (its own level only): files named as
// WriteAtomic names its temporaries, nothing else. Returns how many went; never throws.
size_t RemoveStaleTemporaries(const std::string& folder);

Bytes ReadAll(const std::string& path);  // throws Error

}  // namespace hotshell::fs
