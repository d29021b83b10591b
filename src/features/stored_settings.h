#pragma once
// The shell's own reads and writes of the settings store, for code that must go on whatever the
// device's storage does: a store that cannot be opened, read or written (a full disk, a read-only
// or vanished folder) costs one error line, never the boot. A write that fails still counts for
// this process (the store keeps its value in memory), so what the launcher used is what is read.
#include <string>

namespace hotshell::stored_settings {

std::string Read(const std::string& key);  // empty when absent or unreadable
void Write(const std::string& key, const std::string& value);

}  // namespace hotshell::stored_settings
