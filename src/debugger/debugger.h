#pragma once
// Debugger: the in-game runtime debugger. One per app; the boot sequence makes a fresh one on every
// run with CreateInstance, replacing the one before.
#include "platform/engine.h"

namespace hotshell {

class Debugger : public Behaviour {
 public:
  // The field as it is, without a search: after ForceDestory it still names the destroyed
  // debugger, and the Ref reads as none.
  static Ref<Debugger> Instance() { return ms_instance; }
  static Debugger* CreateInstance();
  void ForceDestory();

  bool AllowDebugging = true;

  void Awake() override;
  void OnApplicationQuit() override;

 protected:
  static Ref<Debugger> ms_instance;
  virtual void OnQuit();  // run when the app quits
};

}  // namespace hotshell
