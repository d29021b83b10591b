#pragma once
// hotshell demo: the whole road of a hot update on one machine. Publishes the sample game twice
// into a temporary folder — the app's own version into the package data folder, a newer
// hot-update version onto a CDN folder — serves the CDN folder on 127.0.0.1 and boots the app
// against it, exactly as `hotshell run` boots. With a window it runs until the window is closed;
// headless it ends by itself shortly after the game root has started, then boots once more from
// the cache, and removes the temporary folder. With watch, every change to the project is
// published onto the same CDN folder as the next patch version and the boot restarted.
#include <string>

#include "app/run.h"

namespace hotshell::app {

struct DemoOptions {
  RunOptions run;            // passed on to the boot (window, bounds, host, log and trace files)
  std::string project;       // the game project; empty: the sample game
  double linger = 2;         // headless: seconds to run on once the game root has started
  double timeout = 60;       // headless: a boot that has not started the game by then fails
  bool secondBoot = true;    // headless: boot again from the cache the first boot filled
  bool keep = false;         // keep the temporary folder (its path is printed)
  bool watch = false;        // republish on every change to the project and restart the boot;
                             // runs until the window closes or the run's bounds end it
  bool signedRelease = false;  // sign the CDN release with a key made for the demo; headless, a
                               // last boot shows a tampered code image refused
  std::string signKey;          // with signed: the private key to sign with (project.json's releaseKey
                                // needs its own); empty: one made for the demo
  bool badCandidate = false;   // signed, headless: then roll a release whose game root throws in
                               // Start out to 50 % of `devices` simulated devices, show which fell
                               // back, and the boot report table and page
  int devices = 8;             // with badCandidate: how many devices (data folders) take part
};

std::string DefaultSampleGame();  // examples/sample_game beside the executable, else the source tree's

int Demo(const DemoOptions& options);  // 0: every boot started the game; 1: failure

}  // namespace hotshell::app
