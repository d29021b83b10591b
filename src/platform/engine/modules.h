#pragma once
// Module names of the shell's native types, as the hot-load runtime identifies them. The packaged
// metadata list is configuration: these are its entries, in the order the launcher reads them.
#include <array>

namespace hotshell::modules {

inline constexpr const char* kTween = "Hotshell.Tween.dll";
inline constexpr const char* kOverlays = "Hotshell.Overlays.dll";
inline constexpr const char* kProtobuf = "Hotshell.Protobuf.dll";
inline constexpr const char* kLauncher = "Hotshell.Launcher.dll";
inline constexpr const char* kJson = "Hotshell.Json.dll";
inline constexpr const char* kCoreLibExt = "Hotshell.CoreLib.Ext.dll";
inline constexpr const char* kCoreLibSystem = "Hotshell.CoreLib.System.dll";
inline constexpr const char* kEngineArchive = "Hotshell.Engine.Archive.dll";
inline constexpr const char* kEngineCore = "Hotshell.Engine.Core.dll";
inline constexpr const char* kEngineUI = "Hotshell.Engine.UI.dll";
inline constexpr const char* kCoreLib = "Hotshell.CoreLib.dll";
inline constexpr const char* kHostBridge = "Hotshell.Engine.HostBridge.dll";
inline constexpr const char* kEngine = "Hotshell.Engine.dll";                 // the engine's main module
inline constexpr const char* kEnginePhysics = "Hotshell.Engine.Physics.dll";

// The modules whose metadata images always come from the package, in order.
inline constexpr std::array<const char*, 10> kPatchedModules = {
    kTween, kProtobuf, kLauncher, kJson, kCoreLibExt, kCoreLibSystem, kEngineArchive, kEngineCore, kEngineUI, kCoreLib,
};

}  // namespace hotshell::modules
