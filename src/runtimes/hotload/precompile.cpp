// Precompiled chunks for publishing: compiled and dumped by the Lua library itself, with or
// without debug information, in a bare state that runs nothing.
#include <lua.hpp>

#include <memory>

#include "runtimes/hotload.h"
#include "runtimes/hotload/lua_state.h"

namespace hotshell::hotload {

Bytes Runtime::Precompile(ByteView source, const std::string& name, bool strip) {
  std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
  if (!L) throw LoadError(name + ": no memory for a Lua state", "");
  if (luaL_loadbufferx(L.get(), reinterpret_cast<const char*>(source.data()), source.size(), ChunkName(source, name).c_str(),
                       "t") != LUA_OK)
    throw LoadError(lua_tostring(L.get(), -1), "");
  Bytes out;
  auto writer = [](lua_State*, const void* p, size_t size, void* ud) -> int {
    auto* bytes = static_cast<Bytes*>(ud);
    const auto* begin = static_cast<const uint8_t*>(p);
    bytes->insert(bytes->end(), begin, begin + size);
    return 0;
  };
  if (lua_dump(L.get(), writer, &out, strip ? 1 : 0) != 0) throw LoadError(name + ": the chunk cannot be dumped", "");
  return out;
}

}  // namespace hotshell::hotload
