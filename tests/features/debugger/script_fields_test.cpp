// A game's own (Lua) components in the inspector: with "scriptFields" on, their declared fields as
// rows, an edit reaching the Lua instance, a refused value logged once; off, "No Debugger GUI!".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/debugger/debugger_fixture.h"

#include "engine/game_object.h"
#include "engine/registry.h"
#include "engine/world/light.h"
#include "features/debugger/debugger_scene.h"
#include "runtimes/hotload.h"

namespace hotshell::testing {
namespace {

const char* kScore = R"lua(
local module = ...
local Score = module:Component("Tapper.Score", {
  score = { "integer", 3 }, speed = { "number", 1.5 }, title = { "string", "Tapper" },
  alive = { "boolean", true }, offset = "Vector3", tint = "Color", target = "object",
})
function Score:Report() return string.format("%d %.2f %s %s", self.score, self.speed, self.title, tostring(self.alive)) end
)lua";

class ScriptFieldsTest : public DebuggerTest {
 protected:
  void Configure(EngineConfig& config) override { config.debugger = DebuggerOptions{.scriptFields = on}; }
  void SetUp() override {
    DebuggerTest::SetUp();
    for (const std::string& module : hotload::NativeModules()) {
      const std::string image = hotload::MetadataImage(module);
      ASSERT_EQ(runtime.LoadMetadata({reinterpret_cast<const uint8_t*>(image.data()), image.size()}, hotload::Mode::Exact),
                hotload::LoadResult::OK);
    }
    runtime.LoadCodeImage({reinterpret_cast<const uint8_t*>(kScore), std::strlen(kScore)}, "MainCode.dll");
    object = GameObject::Create("Player");
    component = object->AddComponent(*Registry::Main().Find("Tapper.Score"));
    ASSERT_NE(component, nullptr);
  }
  // The Scene tab with the Lua component (or another) selected.
  void Inspect(Component* selected = nullptr) {
    if (!selected) selected = component;
    Debugger* d = MakeExpanded(DebugType::Scene);
    DebuggerScene* scene = d->debuggerScene();
    for (const DebuggerNode& n : scene->Nodes())
      if (n->Target.get() == object) scene->CurrentGameObject(n);
    scene->CurrentComponent(selected);
    Pass();
  }
  // What the game's own code reads from the instance.
  std::string LuaText(const std::string& source) {
    const Value r = runtime.Execute(source, "test");
    const auto* text = std::get_if<std::string>(&r);
    return text ? *text : "<not text>";
  }
  std::string Report() {
    return LuaText("return Hotshell.Engine.GameObject.Find('Player'):GetComponent(Tapper.Score):Report()");
  }

  bool on = true;
  hotload::Runtime& runtime = hotload::Runtime::Main();
  GameObject* object = nullptr;
  Component* component = nullptr;
};

TEST_F(ScriptFieldsTest, ALuaComponentsFieldsAreRowsAndAnEditReachesTheGame) {
  Inspect();
  // A row per field, by name as the runtime keeps them, each number in a field of its own.
  const std::vector<std::string> labels = PanelTexts(GuiKind::Label);
  for (const char* row : {"offset: ", "score: ", "speed: ", "target: None", "tint: ", "title: "})
    EXPECT_NE(std::find(labels.begin(), labels.end(), row), labels.end()) << row;
  EXPECT_TRUE(gui.Has(GuiKind::Toggle, "alive"));
  const std::vector<std::string> fields = PanelTexts(GuiKind::TextField);
  // The hierarchy's search, then offset (3), score, speed, tint (4), title.
  ASSERT_EQ(fields.size(), 1u + 3 + 2 + 4 + 1);
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 4, fields.begin() + 6), (std::vector<std::string>{"3", "1.5"}));
  EXPECT_EQ(fields.back(), "Tapper");

  gui.Type(4, "42");
  Pass();
  gui.Type(5, "0.25");
  Pass();
  gui.Type(10, "Kiln");
  Pass();
  gui.Click("alive");
  Pass();
  Pass();
  EXPECT_EQ(Report(), "42 0.25 Kiln false");
  gui.Type(2, "7");  // offset.y
  Pass();
  gui.Type(9, "0.5");  // tint's alpha
  Pass();
  EXPECT_EQ(LuaText("local s = Hotshell.Engine.GameObject.Find('Player'):GetComponent(Tapper.Score) "
                    "return string.format('%g %g %g', s.offset.x, s.offset.y, s.tint.a)"),
            "0 7 0.5");
  EXPECT_TRUE(Logged(LogType::Exception).empty());
}

TEST_F(ScriptFieldsTest, TheKindsColoursAreASwatchAndFourNumbers) {
  auto* light = object->AddComponent<Light>();
  light->color({1, 0.5f, 0.25f, 1});
  Inspect(light);
  ASSERT_TRUE(gui.Has(GuiKind::Label, "Color: "));
  const std::vector<std::string> fields = PanelTexts(GuiKind::TextField);
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(fields.end() - 4, fields.end()), (std::vector<std::string>{"1", "0.5", "0.25", "1"}));
  gui.Type(static_cast<int>(fields.size()) - 3, "0.75");  // green
  Pass();
  EXPECT_EQ(light->color(), (Color{1, 0.75f, 0.25f, 1}));
}

class ScriptFieldsOffTest : public ScriptFieldsTest {
 protected:
  void Configure(EngineConfig& config) override { config.debugger = DebuggerOptions{}; }
};

TEST_F(ScriptFieldsOffTest, OffALuaComponentShowsNoDebuggerGui) {
  Inspect();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "No Debugger GUI!"));
  EXPECT_FALSE(gui.Has(GuiKind::Toggle, "alive"));
  Debugger::Instance()->ForceDestory();
  Pass();
  Inspect(object->AddComponent<Light>());
  EXPECT_TRUE(gui.Has(GuiKind::Label, "Spot Angle: "));
  EXPECT_FALSE(gui.Has(GuiKind::Label, "Color: "));  // the kind's own rows only
}

}  // namespace
}  // namespace hotshell::testing
