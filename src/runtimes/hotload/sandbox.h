#pragma once
// The standard libraries as code images see them (runtimes/hotload/sandbox.cpp says what is
// kept out and why).
#include <lua.hpp>

namespace hotshell::hotload {

// Opens base, coroutine, table, string, math and utf8, and of os and debug only the clock and
// traceback functions; replaces load and setmetatable with their guarded forms. Runs inside a
// protected call.
void OpenSandboxedLibraries(lua_State* L);

}  // namespace hotshell::hotload
