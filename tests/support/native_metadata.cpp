/*
 * Loads the metadata image of each native module into the main hot-load runtime.
 */
#include "support/native_metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "runtimes/hotload.h"

namespace hotshell::testing {

void LoadNativeMetadata() {
  auto& runtime = hotload::Runtime::Main();
  for (const std::string& module : hotload::NativeModules()) {
    const std::string image = hotload::MetadataImage(module);
    // EXPECT lets the loop go on after a refusal, so one run names every refused module.
    EXPECT_EQ(runtime.LoadMetadata({reinterpret_cast<const uint8_t*>(image.data()), image.size()}, hotload::Mode::Exact),
              hotload::LoadResult::OK)
        << module;
  }
}

}  // namespace hotshell::testing
