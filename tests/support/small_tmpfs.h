#pragma once
// A small tmpfs mounted over a folder, for the faults of a phone's storage: nearly full, full,
// out of inodes, read-only. Mounting needs root (as CI runs); elsewhere Mount says why not and tests skip. The
// mount is removed when the object goes, also when a test fails.
#include <cstddef>
#include <memory>
#include <string>

namespace hotshell::testing {

class SmallTmpfs {
 public:
  // Mounts `bytes` of tmpfs over the existing folder `at`, with room for `inodes` files and
  // folders (0: the default, plenty); nullptr with the reason in `whyNot`.
  static std::unique_ptr<SmallTmpfs> Mount(const std::string& at, size_t bytes, std::string& whyNot, size_t inodes = 0);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  const std::string& path() const { return _path; }
  void ReadOnly(bool on);       // remounts read-only or writable again, keeping the files
  void Inodes(size_t inodes);   // remounts with room for this many inodes, keeping the files
  void Fill(size_t leaveFree);  // a filler file takes all but about this many bytes
  void Unfill();                // removes the filler
  size_t FreeBytes() const;

 private:
  SmallTmpfs(std::string path, size_t bytes, size_t inodes) : _path(std::move(path)), _bytes(bytes), _inodes(inodes) {}
  std::string Options() const;
  std::string _path;
  size_t _bytes, _inodes;
};

}  // namespace hotshell::testing
