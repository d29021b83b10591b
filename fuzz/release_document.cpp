// The release document of a signed release, as downloaded: any bytes parse or throw Refusal, and
// a document that parses reads back the same (its files and patches) from its own serialization.
#include <cstdlib>

#include "features/launcher/release_document.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  try {
    const ReleaseDocument doc = ReleaseDocument::Parse(ByteView(data, size));
    const std::string text = doc.Serialize();
    const ReleaseDocument back =
        ReleaseDocument::Parse(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (back.Serialize() != text || back.files.size() != doc.files.size() || back.patches.size() != doc.patches.size())
      std::abort();
  } catch (const ReleaseDocument::Refusal&) {
  }
  return 0;
}
