/*
 * Checks how metadata images decide which native types and members Lua scripts can reach. The
 * tests build a small JSON image with Image() or take a generated one from hotload, load it into
 * the fixture's runtime, compare the LoadResult and often run Lua to see what is visible. A
 * module's first accepted image holds until runtime.Reset(), so the order of loads within a test
 * matters.
 */
#include <filesystem>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "runtimes/hotload/fixture.h"
#include "services/fs.h"

namespace hotshell::testing {
namespace {

using hotload::LoadResult;
using hotload::Mode;

// The module name here is the one the images below must use, and the member names are what an
// exact load is checked against. "Fly" is absent, which the MissingMember cases rely on.
HOTSHELL_REGISTER_TYPES(HotloadTestTypes) {
  registry.Component<Gauge, Behaviour>("Tests.Gauge", "Tests.Hotload.dll")
      .Field("level", &Gauge::level)
      .Field("label", &Gauge::label)
      .Field("watched", &Gauge::watched)
      .Method("Fetch", &Gauge::Fetch)
      .Method("Bump", &Gauge::Bump)
      .Method("Explode", &Gauge::Explode)
      .Method("Later", &Gauge::Later)
      .Static("Twice", &Gauge::Twice);
}

// Pastes types between the array brackets unescaped, so it must be JSON objects separated by
// commas, or empty. Image("Nowhere.dll", "") gives
// {"format":"hotshell-metadata/1","module":"Nowhere.dll","types":[]}.
std::string Image(const std::string& module, const std::string& types, const std::string& format = "hotshell-metadata/1") {
  return R"({"format":")" + format + R"(","module":")" + module + R"(","types":[)" + types + "]}";
}
// Lists only two of the registered members, yet loads in exact mode: exact means that what is
// listed must exist, not that everything must be listed.
const std::string kGauge = R"({"name":"Tests.Gauge","members":["level","Bump"]})";

using MetadataTest = HotloadTest;

TEST_F(MetadataTest, ResultCodesOfSingleLoads) {
  struct Case {
    const char* what;
    std::string image;
    Mode mode;
    LoadResult expected;
  };
  const Case cases[] = {
      {"garbage bytes", "\x1f\x8b\x08 not json", Mode::Superset, LoadResult::InvalidImage},
      {"empty", "", Mode::Superset, LoadResult::InvalidImage},
      {"JSON of another shape", R"({"module":"Tests.Hotload.dll"})", Mode::Superset, LoadResult::InvalidImage},
      {"members not a list", Image("Tests.Hotload.dll", R"({"name":"Tests.Gauge","members":"level"})"), Mode::Superset,
       LoadResult::InvalidImage},
      {"another format version", Image("Tests.Hotload.dll", kGauge, "hotshell-metadata/2"), Mode::Superset,
       LoadResult::UnsupportedFormat},
      {"unknown module", Image("Nowhere.dll", ""), Mode::Superset, LoadResult::UnknownModule},
      {"exact and complete", Image("Tests.Hotload.dll", kGauge), Mode::Exact, LoadResult::OK},
      {"exact, a member the type lacks", Image("Tests.Hotload.dll", R"({"name":"Tests.Gauge","members":["level","Fly"]})"),
       Mode::Exact, LoadResult::MissingMember},
      {"superset, a member the type lacks",
       Image("Tests.Hotload.dll", R"({"name":"Tests.Gauge","members":["level","Fly"]})"), Mode::Superset, LoadResult::OK},
      {"exact, a type of another module", Image("Tests.Hotload.dll", R"({"name":"Hotshell.Engine.Transform","members":[]})"),
       Mode::Exact, LoadResult::MissingType},
      {"superset, a type the module lacks", Image("Tests.Hotload.dll", R"({"name":"Tests.Ghost","members":["x"]})"),
       Mode::Superset, LoadResult::OK},
      {"a mode there is not", Image("Tests.Hotload.dll", kGauge), static_cast<Mode>(7), LoadResult::UnknownMode},
  };
  for (const Case& c : cases) {
    // Without this, the module accepted in one row would still be visible in the next, and a row
    // that expects a refusal would fail the visibility check.
    runtime.Reset();
    EXPECT_EQ(LoadMetadata(c.image, c.mode), c.expected) << c.what;
    EXPECT_EQ(runtime.IsModuleVisible("Tests.Hotload.dll"), c.expected == LoadResult::OK) << c.what;
  }
}

// An image loaded for one module (its file's name) that names another is refused, and the module
// it names can still load its own image afterwards.
TEST_F(MetadataTest, AnImageMustNameTheModuleItIsLoadedFor) {
  const std::string image = Image("Tests.Hotload.dll", kGauge);
  const ByteView misnamed = View(image);
  // Both loads use the same bytes; only the expected module in the third argument differs.
  EXPECT_EQ(runtime.LoadMetadata(misnamed, Mode::Superset, modules::kEngineCore), LoadResult::ModuleMismatch);
  EXPECT_TRUE(runtime.LoadedModules().empty());
  EXPECT_EQ(runtime.LoadMetadata(misnamed, Mode::Superset, "Tests.Hotload.dll"), LoadResult::OK);
  EXPECT_EQ(runtime.LoadedModules(), std::vector<std::string>{"Tests.Hotload.dll"});
}

TEST_F(MetadataTest, SecondLoadOfAModuleIsAnsweredAndTheFirstStays) {
  GameObject::Create("G")->AddComponent<Gauge>()->level = 4;
  // The script at the end calls GameObject.Find, so the engine's own module has to be visible too.
  ASSERT_EQ(LoadMetadata(hotload::MetadataImage(modules::kEngineCore)), LoadResult::OK);
  EXPECT_EQ(LoadMetadata(Image("Tests.Hotload.dll", kGauge), Mode::Superset), LoadResult::OK);
  // This image lists a different member from the first, so the script can tell which of the two is
  // in force.
  EXPECT_EQ(LoadMetadata(Image("Tests.Hotload.dll", R"({"name":"Tests.Gauge","members":["label"]})"), Mode::Superset),
            LoadResult::AlreadyLoaded);
  EXPECT_EQ(LoadMetadata(hotload::MetadataImage(modules::kEngineCore)), LoadResult::AlreadyLoaded);
  // The first image holds: level is visible, the label the second one listed is not.
  EXPECT_EQ(Lua(R"(
    local g = Hotshell.Engine.GameObject.Find("G"):GetComponent("Tests.Gauge")
    local labelVisible = pcall(function() return g.label end)
    return g.level == 4 and not labelVisible)"),
            Value(true));
}

TEST_F(MetadataTest, RejectedExactImageLeavesNothingVisible) {
  // One unknown name refuses the whole image, including the valid "level". No mode is passed, and
  // MissingMember shows that the fixture's default is not the lenient superset mode.
  EXPECT_EQ(LoadMetadata(Image("Tests.Hotload.dll", R"({"name":"Tests.Gauge","members":["level","Fly"]})")),
            LoadResult::MissingMember);
  EXPECT_EQ(Lua("return Tests == nil"), Value(true));
  // OK rather than AlreadyLoaded: a refused image does not count as the module's first load.
  EXPECT_EQ(LoadMetadata(Image("Tests.Hotload.dll", kGauge), Mode::Superset), LoadResult::OK);
  EXPECT_EQ(Lua("return Tests.Gauge ~= nil"), Value(true)) << "after a good load the module is usable";
}

TEST_F(MetadataTest, NamesForTheLog) {
  EXPECT_STREQ(hotload::ModeName(Mode::Exact), "Exact");
  EXPECT_STREQ(hotload::ModeName(Mode::Superset), "Superset");
  EXPECT_STREQ(hotload::ResultName(LoadResult::OK), "OK");
  EXPECT_STREQ(hotload::ResultName(LoadResult::AlreadyLoaded), "AlreadyLoaded");
  EXPECT_STREQ(hotload::ResultName(LoadResult::InvalidImage), "InvalidImage");
  EXPECT_STREQ(hotload::ResultName(LoadResult::ModuleMismatch), "ModuleMismatch");
  // The numeric values are pinned as well as the names, so reordering the enumerators breaks this
  // test.
  EXPECT_EQ(static_cast<int>(LoadResult::OK), 0);
  EXPECT_EQ(static_cast<int>(Mode::Superset), 1);
}

TEST_F(MetadataTest, TypesOfUnloadedModulesAreNilAndLoadedOnesCallable) {
  GameObject::Create("Lamp");
  // Hotshell.Engine must exist as a table before any load, or indexing it would raise an error
  // instead of giving nil. Tests is itself nil.
  EXPECT_EQ(Lua("return Hotshell.Engine.GameObject == nil and Tests == nil"), Value(true));
  ASSERT_EQ(LoadMetadata(hotload::MetadataImage(modules::kEngineCore)), LoadResult::OK);
  EXPECT_EQ(LuaText("return Hotshell.Engine.GameObject.Find('Lamp').name"), "Lamp");
  EXPECT_EQ(Lua("return Tests == nil"), Value(true)) << "another module stays invisible";
}

TEST_F(MetadataTest, OnlyListedMembersAreVisible) {
  GameObject::Create("Lamp");
  ASSERT_EQ(LoadMetadata(Image(modules::kEngineCore, R"({"name":"Hotshell.Engine.GameObject","members":["Find"]})"),
                         Mode::Superset),
            LoadResult::OK);
  try {
    // Find is listed and returns the object; the error comes from reading activeSelf on it. An
    // unlisted member raises, while the unlisted type checked further down is plain nil.
    Lua("return Hotshell.Engine.GameObject.Find('Lamp').activeSelf");
    FAIL() << "an unlisted member was reachable";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("Hotshell.Engine.GameObject.activeSelf is not visible"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Lua("return Hotshell.Engine.Transform == nil"), Value(true)) << "an unlisted type of a loaded module";
}

TEST_F(MetadataTest, WrittenImagesAreNamedByModuleAndLoadExactly) {
  TempDir out{"hotshell-meta"};
  const auto written = hotload::WriteMetadataImages(out.path() + "/images");
  const std::vector<std::string> modules = hotload::NativeModules();
  ASSERT_EQ(written.size(), modules.size());
  // Guards the index 10 below: ASSERT leaves the test before a shorter list could be read out of
  // range.
  ASSERT_GE(modules.size(), 11u);
  EXPECT_EQ(modules[10], modules::kHostBridge);
  for (const auto& summary : written) {
    EXPECT_EQ(std::filesystem::path(summary.path).filename().string(), summary.module);
    const Bytes bytes = fs::ReadAll(summary.path);
    // Exact mode makes this a round trip: each type and member written to the file must be found
    // again on loading.
    EXPECT_EQ(runtime.LoadMetadata(bytes, Mode::Exact), LoadResult::OK) << summary.module;
  }
  // Vectors compare element by element, so the order has to match too.
  EXPECT_EQ(runtime.LoadedModules(), modules);
}

}  // namespace
}  // namespace hotshell::testing
