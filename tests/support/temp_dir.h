#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it.
#include <string>

namespace hotshell::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "hotshell-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return _path; }
  std::string operator/(const std::string& name) const { return _path + "/" + name; }
  // Writes a file below the folder (making its folders) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string _path;
};

}  // namespace hotshell::testing
