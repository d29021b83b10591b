#pragma once
// SDL is opened when the app first calls it, not when the process starts. A headless run never
// draws, so it never needs SDL; with SDL come some fifty libraries of sound, X11 and Wayland,
// which cost the dynamic loader about as long as everything else the shell links. The SDL
// functions the app calls are defined in sdl_library.cpp with SDL's own names and signatures;
// each resolves the library the first time any of them runs. A call of an SDL function missing
// from that file's list fails to link: add its line there.

namespace hotshell::app {

class SdlLibrary {
 public:
  // Whether a call has opened SDL yet (and whether it is in the process at all).
  static bool Loaded();
};

}  // namespace hotshell::app
