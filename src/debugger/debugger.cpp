// [SECTION] Singleton lifecycle
#include "debugger/debugger.h"

#include "platform/engine/modules.h"

namespace hotshell {

Ref<Debugger> Debugger::ms_instance;

// [SECTION] Singleton lifecycle

Debugger* Debugger::CreateInstance() {
  // A debugger still alive from an earlier run goes first, object and all, so the new one does not
  // stand beside it. After ForceDestory the Ref reads as none and this step is skipped.
  if (ms_instance) DestroyImmediate(ms_instance->gameObject());
  // Cleared before the load, so a missing template leaves no instance rather than a Ref to the
  // destroyed one.
  ms_instance.reset();
  GameObject* go = Instantiate(Resources::Load("Prefab/Debugger"));
  if (!go) {
    Debug::LogError("Debugger: the object template Prefab/Debugger is missing");
    return nullptr;
  }
  ms_instance = Ref<Debugger>(go->GetComponent<Debugger>());
  return ms_instance.get();
}

void Debugger::ForceDestory() { DestroyImmediate(gameObject()); }

void Debugger::Awake() {
  SurviveSceneChanges(gameObject());
  AllowDebugging = true;
}

void Debugger::OnApplicationQuit() { OnQuit(); }

void Debugger::OnQuit() {
  if (!ms_instance) return;
  DestroyImmediate(ms_instance.get());
  ms_instance.reset();
}

HOTSHELL_REGISTER_TYPES(DebuggerTypes) {
  registry.Component<Debugger, Behaviour>("Hotshell.Debugger.Debugger", modules::kLauncher)
      .Field("AllowDebugging", &Debugger::AllowDebugging)
      .Method("ForceDestory", &Debugger::ForceDestory);
}

}  // namespace hotshell
