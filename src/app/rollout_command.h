#pragma once
// hotshell rollout OUT: changes the staged rollout that publish --rollout began in a CDN folder
// below OUT/cdn/. --percent widens or narrows the share of devices that take the candidate;
// --halt ends it with no device taking the candidate (devices that ran it go back to the current
// release); --complete makes the candidate the folder's current release: its files are copied
// from candidate/ into the folder, checked against its release document, and the folder's
// release document is signed anew for them. Each change re-signs the rollout document with a
// higher sequence; every file is written atomically, the documents last.
#include <cstdint>
#include <string>

#include "features/launcher/rollout_document.h"

namespace hotshell::app {

struct RolloutOptions {
  std::string out;      // publish's --out folder
  std::string folder;   // the CDN folder below out/cdn/; empty: the one that holds a rollout
  std::string signKey;  // the release key's private half, as publish --sign-key
  int percent = -1;     // the new share, 0 to 100; -1: not changed
  bool halt = false;
  bool complete = false;
  int64_t expiresInSeconds = 30 * 86400;
};

// Throws std::runtime_error naming what is wrong; nothing is written then. Returns the new document.
RolloutDocument ChangeRollout(const RolloutOptions& options);

int RolloutCommand(const RolloutOptions& options);  // prints what changed

}  // namespace hotshell::app
