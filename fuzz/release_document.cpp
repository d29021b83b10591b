// The signed documents as downloaded, the release document and the rollout document: any bytes
// parse or throw Refusal, and a document that parses reads back the same from its own
// serialization.
#include <cstdlib>

#include "features/launcher/release_document.h"
#include "features/launcher/rollout_document.h"
#include "fuzz_support.h"

namespace {

hotshell::ByteView View(const std::string& text) {
  return hotshell::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  try {
    const ReleaseDocument doc = ReleaseDocument::Parse(ByteView(data, size));
    const std::string text = doc.Serialize();
    const ReleaseDocument back = ReleaseDocument::Parse(View(text));
    if (back.Serialize() != text || back.files.size() != doc.files.size() || back.patches.size() != doc.patches.size())
      std::abort();
  } catch (const ReleaseDocument::Refusal&) {
  }
  try {
    const std::string text = RolloutDocument::Parse(ByteView(data, size)).Serialize();
    if (RolloutDocument::Parse(View(text)).Serialize() != text) std::abort();
  } catch (const ReleaseDocument::Refusal&) {
  }
  return 0;
}
