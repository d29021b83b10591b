#pragma once
// Module names of the engine's own types, as the hot-load runtime identifies them.
namespace hotshell::modules {
inline constexpr const char* kEngineCore = "Hotshell.Engine.Core.dll";
inline constexpr const char* kEngineUI = "Hotshell.Engine.UI.dll";
inline constexpr const char* kEngineArchive = "Hotshell.Engine.Archive.dll";
}  // namespace hotshell::modules
