#pragma once
// The module object a code image defines its types through, while its chunk runs:
//   local module = ...
//   local Root = module:Component("Kiln.GameRoot", { speed = "number" })
//   local Manager = module:Type("Kiln.AssetBundleManager")
// Once the chunk has run the module is closed (later definitions are an error) and sealed: the
// types it defined enter the registry and the state.
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "runtimes/hotload/lua_state.h"
#include "runtimes/hotload/script_class.h"

namespace hotshell::hotload {

class CodeModule {
 public:
  explicit CodeModule(std::string imageName);

  // Pushes the module object, and below it the anchor that Close takes.
  void Push(lua_State* L);
  static void Close(lua_State* L, int anchorIndex);
  // Enters the classes defined into the registry and the state.
  void Seal(LuaState& state) const;

  const std::string imageName;
  std::vector<std::shared_ptr<ScriptClass>> classes;  // in definition order
};

}  // namespace hotshell::hotload
