#pragma once
// What a device remembers of the signed releases it ran, in the store folder and the settings:
//   good/            every file of the last good release as the release document names it, the
//                    document and its signature included: a failing release falls back to it
//                    with no request
//   release-<N>/     the files of release N gathered while it is tried; it becomes good/
//   launch           "<N> <count>": release N's code was about to run `count` times in a row
//                    without the release becoming good (a crash or kill loop shows here)
// and the settings keys releasegood (the number of good/) and releasefailed (the highest number
// that failed here; no release up to it is tried again, but for a rollout's current release below
// a candidate that failed: load_dll_fallback.cpp). Every file is written atomically.
#include <cstdint>
#include <string>

#include "services/bytes.h"

namespace hotshell {

class ReleaseHistory {
 public:
  explicit ReleaseHistory(std::string storeFolder);

  int64_t good() const;    // 0 when no release became good here
  int64_t failed() const;  // 0 when none failed
  // True when good/ holds the good release's document: a fallback can run from it.
  bool HasGood() const;
  std::string goodFolder() const;

  // Release n is being tried: what was gathered for any other release not yet good goes.
  void Try(int64_t n);
  // Keeps one verified file of release n (a path the document names) for when it becomes good.
  // Throws fs::Error when it cannot be written; a path that leaves the folder is skipped.
  void Keep(int64_t n, const std::string& path, ByteView bytes);
  std::string KeptPath(int64_t n, const std::string& path) const;  // where Keep puts it; empty: nowhere
  // Release n's gathered files become good/ (the previous good release goes); the launch marker
  // is cleared.
  void MarkGood(int64_t n);
  // Release n is not tried again; its gathered files and the launch marker go.
  void MarkFailed(int64_t n);
  // Counts one more launch of release n's code and returns the count; another release's count
  // starts again at 1.
  int NoteLaunch(int64_t n);
  int Launches(int64_t n) const;  // release n's count in the marker; 0 for another release

  int64_t TotalBytes() const;  // good/ and every release-<N>/, for the store's budget

 private:
  std::string StagingFolder(int64_t n) const;
  std::string _folder;
};

}  // namespace hotshell
