// The launcher's JSON documents from the CDN: the hot-update configuration, the MD5 manifest and
// the host's path message. Any text parses or throws json::ParseError, nothing else.
#include "features/launcher/hot_update_data.h"
#include "fuzz_support.h"
#include "services/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  const std::string_view text = fuzz::Text(data, size);
  try {
    (void)HotUpdateData::FromJson(text);
  } catch (const json::ParseError&) {
  }
  try {
    (void)json::ParseStringMap(text);
  } catch (const json::ParseError&) {
  }
  try {
    (void)PathData::FromJson(text);
  } catch (const json::ParseError&) {
  }
  return 0;
}
