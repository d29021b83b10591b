#include "support/small_tmpfs.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace hotshell::testing {
namespace {

constexpr const char* kFiller = ".filler";

std::string Options(size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

}  // namespace

std::unique_ptr<SmallTmpfs> SmallTmpfs::Mount(const std::string& at, size_t bytes, std::string& whyNot) {
  if (geteuid() != 0) {
    whyNot = "storage faults need root to mount a small tmpfs (CI runs as root)";
    return nullptr;
  }
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, Options(bytes).c_str()) != 0) {
    whyNot = "cannot mount a tmpfs at " + at + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SmallTmpfs>(new SmallTmpfs(at, bytes));
}

SmallTmpfs::~SmallTmpfs() {
  // Lazily, so a file a child still holds open cannot keep the mount.
  umount2(_path.c_str(), MNT_DETACH);
}

void SmallTmpfs::ReadOnly(bool on) {
  const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
  if (mount("tmpfs", _path.c_str(), "tmpfs", flags, Options(_bytes).c_str()) != 0)
    throw std::runtime_error("remount " + _path + ": " + std::strerror(errno));
}

size_t SmallTmpfs::FreeBytes() const {
  struct statvfs s {};
  if (statvfs(_path.c_str(), &s) != 0) return 0;
  return static_cast<size_t>(s.f_bavail) * s.f_frsize;
}

void SmallTmpfs::Fill(size_t leaveFree) {
  const size_t free = FreeBytes();
  if (free <= leaveFree) return;
  std::ofstream out(_path + "/" + kFiller, std::ios::binary | std::ios::app);
  const std::vector<char> block(4096, 'f');
  for (size_t left = free - leaveFree; left >= block.size() && out; left -= block.size()) out.write(block.data(), block.size());
  out.flush();
}

void SmallTmpfs::Unfill() { std::filesystem::remove(_path + "/" + kFiller); }

}  // namespace hotshell::testing
