/*
 * Mounts a tmpfs over a folder, then changes its limits, write access or free space in place. The
 * object keeps the size and inode limits, and each mount or remount passes them again through one
 * option string. Filling measures the free space first and appends to one filler file, which
 * unfilling deletes.
 */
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

}  // namespace

// For 524288 bytes and zero inodes this gives "size=524288,mode=0755", with nr_inodes left out.
std::string SmallTmpfs::Options() const {
  return "size=" + std::to_string(_bytes) + ",mode=0755" + (_inodes ? ",nr_inodes=" + std::to_string(_inodes) : "");
}

std::unique_ptr<SmallTmpfs> SmallTmpfs::Mount(const std::string& at, size_t bytes, std::string& whyNot, size_t inodes) {
  if (geteuid() != 0) {
    whyNot = "storage faults need root to mount a small tmpfs (CI runs as root)";
    return nullptr;
  }
  std::unique_ptr<SmallTmpfs> disk(new SmallTmpfs(at, bytes, inodes));
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, disk->Options().c_str()) != 0) {
    whyNot = "cannot mount a tmpfs at " + at + ": " + std::strerror(errno);
    disk->_path.clear();  // nothing to unmount
    return nullptr;
  }
  return disk;
}

SmallTmpfs::~SmallTmpfs() {
  // Lazily, so a file a child still holds open cannot keep the mount.
  if (!_path.empty()) umount2(_path.c_str(), MNT_DETACH);
}

void SmallTmpfs::ReadOnly(bool on) {
  const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
  if (mount("tmpfs", _path.c_str(), "tmpfs", flags, Options().c_str()) != 0)
    throw std::runtime_error("remount " + _path + ": " + std::strerror(errno));
}

void SmallTmpfs::Inodes(size_t inodes) {
  _inodes = inodes;
  if (mount("tmpfs", _path.c_str(), "tmpfs", MS_REMOUNT, Options().c_str()) != 0)
    throw std::runtime_error("remount " + _path + ": " + std::strerror(errno));
}

size_t SmallTmpfs::FreeBytes() const {
  struct statvfs s {};
  if (statvfs(_path.c_str(), &s) != 0) return 0;
  return static_cast<size_t>(s.f_bavail) * s.f_frsize;
}

void SmallTmpfs::Fill(size_t leaveFree) {
  const size_t free = FreeBytes();
  // The unsigned subtraction below would wrap if less were free than should be left.
  if (free <= leaveFree) return;
  // Appending lets a second call grow the filler, where truncating would first give its space
  // back.
  std::ofstream out(_path + "/" + kFiller, std::ios::binary | std::ios::app);
  const std::vector<char> block(4096, 'f');
  // Only whole blocks go out: with 12288 bytes free and 1000 to leave, two are written and 4096
  // stay free. A failed write ends the loop early.
  for (size_t left = free - leaveFree; left >= block.size() && out; left -= block.size()) out.write(block.data(), block.size());
  out.flush();
}

void SmallTmpfs::Unfill() { std::filesystem::remove(_path + "/" + kFiller); }

}  // namespace hotshell::testing
