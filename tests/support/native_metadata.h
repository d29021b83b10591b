#pragma once
// Makes every native module visible to the hot-load runtime, as a boot's metadata stages do, so a
// test can call native members from Lua the way game code does.

namespace hotshell::testing {

void LoadNativeMetadata();  // fails the test when a module's image is refused

}  // namespace hotshell::testing
