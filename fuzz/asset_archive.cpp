// Asset archives downloaded as bytes: opening either gives an archive or an error, and every
// entry loads as a template or throws TemplateError; a loaded template instantiates.
#include "engine/asset_archive.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  Engine& engine = fuzz::StartedEngine();
  const auto opening = AssetArchiveOpening::Open(Bytes(data, data + size), "fuzz.bundle");
  engine.RunUntil([&] { return opening->isDone(); }, 3);
  fuzz::Require(opening->isDone(), "an opening completes on a later frame");
  const std::shared_ptr<AssetArchive> archive = opening->archive();
  if (!archive) return 0;
  const std::vector<std::string> names = archive->EntryNames();
  for (const std::string& name : names) {
    fuzz::Require(archive->Contains(name), "an archive contains the entries it names");
    try {
      if (const std::shared_ptr<Template> loaded = archive->LoadTemplate(name)) {
        if (GameObject* copy = Instantiate(loaded)) DestroyImmediate(copy);
      }
    } catch (const TemplateError&) {
    }
  }
  (void)archive->LoadTemplate("absent.prefab");
  archive->Unload(true);
  engine.RunFrames(1);
  return 0;
}
