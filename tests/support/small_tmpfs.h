#pragma once
// A small tmpfs mounted over a folder, for the faults of a phone's storage: nearly full, full,
// read-only. Mounting needs root (as CI runs); elsewhere Mount says why not and tests skip. The
// mount is removed when the object goes, also when a test fails.
#include <cstddef>
#include <memory>
#include <string>

namespace hotshell::testing {

class SmallTmpfs {
 public:
  // Mounts `bytes` of tmpfs over the existing folder `at`; nullptr with the reason in `whyNot`.
  static std::unique_ptr<SmallTmpfs> Mount(const std::string& at, size_t bytes, std::string& whyNot);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  const std::string& path() const { return _path; }
  void ReadOnly(bool on);       // remounts read-only or writable again, keeping the files
  void Fill(size_t leaveFree);  // a filler file takes all but about this many bytes
  void Unfill();                // removes the filler
  size_t FreeBytes() const;

 private:
  explicit SmallTmpfs(std::string path, size_t bytes) : _path(std::move(path)), _bytes(bytes) {}
  std::string _path;
  size_t _bytes;
};

}  // namespace hotshell::testing
