// Metadata images, downloaded or packaged, loaded into the hot-load runtime in either mode: any
// bytes give one of the load results. A loaded image is dropped again so the next input starts
// from no metadata.
#include "fuzz_support.h"
#include "runtimes/hotload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  fuzz::StartedEngine();
  hotload::Runtime& runtime = hotload::Runtime::Main();
  bool loaded = false;
  for (hotload::Mode mode : {hotload::Mode::Exact, hotload::Mode::Superset, hotload::Mode(7)}) {
    const hotload::LoadResult result = runtime.LoadMetadata(fuzz::View(data, size), mode);
    loaded = loaded || result == hotload::LoadResult::OK;
    (void)hotload::ResultName(result);
  }
  if (loaded) runtime.Reset();
  return 0;
}
