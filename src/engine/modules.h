#pragma once
// Module names of the shell's native types, as the hot-load runtime identifies them. Which of
// them the launcher reads from the package is the launcher's configuration (LoadDll).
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

// Every native module: each has a metadata image, even one that registers no types.
inline constexpr std::array<const char*, 14> kAll = {
    kTween,      kProtobuf,   kLauncher,   kJson,        kCoreLibExt, kCoreLibSystem, kEngineArchive,
    kEngineCore, kEngineUI,   kCoreLib,    kHostBridge,  kOverlays,   kEngine,        kEnginePhysics,
};

}  // namespace hotshell::modules
