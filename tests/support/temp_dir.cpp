/*
 * Makes a uniquely named folder on construction, writes files below it on request, and deletes the
 * whole tree on destruction.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace hotshell::testing {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern then holds
  // the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  _path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test folders removable again before deleting.
  for (auto& e : std::filesystem::recursive_directory_iterator(_path, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  // The walk yields only entries below the folder, so the folder itself needs its own call.
  std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(_path, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = std::filesystem::path(_path) / name;
  // For "a/b.txt" this makes "a" first, as opening a file creates no folders.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, which leaves the stream failed.
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}

}  // namespace hotshell::testing
