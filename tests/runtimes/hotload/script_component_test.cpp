/*
 * Checks that components written in Lua act like native ones: they are created through the type
 * registry, take serialized fields, receive the frame hooks, run coroutines and report errors. A
 * typical test loads a Lua chunk or adds the native Gauge, puts objects in the scene, advances the
 * engine by a fixed number of frames and compares Lua globals with expected values. Those globals
 * (journal, ticks, got and the like) carry results from script to test, so the chunk must have run
 * before they are read. Several expectations depend on exact frame counts and on line positions
 * inside the Lua strings.
 */
#include "runtimes/hotload/fixture.h"

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/scene.h"

namespace hotshell::testing {
namespace {

class ScriptComponentTest : public HotloadTest {
 protected:
  // GoogleTest calls this before each test, on a new fixture object. The base set-up comes first,
  // so the metadata loads into a prepared fixture.
  void SetUp() override {
    HotloadTest::SetUp();
    LoadAllMetadata();
  }
  // Finds the type by its registered name, so a Lua type can be added only after the LoadCode that
  // declares it. An unknown name gives nullptr instead of a component.
  Component* Add(GameObject* go, const std::string& type) {
    const TypeInfo* info = Registry::Main().Find(type);
    return info ? go->AddComponent(*info) : nullptr;
  }
};

// Each hook appends its name to journal, so the call order can be compared as one string. Awake
// reads self.target.name: a Mover without a target fails there, after its journal entry but before
// seen and sameInstance are set.
const char* kMover = R"lua(
local module = ...
journal = {}
local Mover = module:Component("Kiln.Mover", {
  speed = "number", title = { "string", "untitled" }, target = "object", steps = "integer",
})
local function note(hook) journal[#journal + 1] = hook end
function Mover:Awake()
  note("Awake")
  seen = string.format("%s %.1f %s", self.title, self.speed, self.target.name)
  sameInstance = self.gameObject:GetComponent(Kiln.Mover) == self
end
function Mover:OnEnable() note("OnEnable") end
function Mover:Start() note("Start") end
function Mover:Update()
  note("Update")
  self.steps = self.steps + 1
  self.transform:Translate(Hotshell.Engine.Vector3(self.speed, 0, 0))
end
function Mover:OnGUI() note("OnGUI") end
function Mover:OnDisable() note("OnDisable") end
function Mover:OnDestroy() note("OnDestroy") end
function Mover:Greet(text) greeting = text .. " " .. self.title end
)lua";

// Where nothing draws the GUI pass (headless), it runs for a script only when its class has an
// OnGUI: that is the game's own code.
TEST_F(ScriptComponentTest, AnUnseenGuiPassRunsOnlyForAScriptWithAnOnGui) {
  LoadCode(R"lua(
local module = ...
ticks, paints = 0, 0
local Ticker = module:Component("Kiln.Ticker", {})
function Ticker:Update() ticks = ticks + 1 end
local Painter = module:Component("Kiln.Painter", {})
function Painter:OnGUI() paints = paints + 1 end
)lua", "MainCode.dll");
  int passes = 0;
  // The lambda refers to the local passes, so the hook is cleared again before the test ends.
  engine.hooks().beginGui = [&passes] { ++passes; };
  engine.hooks().guiUnseen = true;
  GameObject* go = GameObject::Create("G");
  ASSERT_TRUE(Add(go, "Kiln.Ticker"));
  engine.RunFrames(3);
  EXPECT_EQ(passes, 0) << "an Update alone needs no pass";
  EXPECT_EQ(Lua("return ticks"), Value(int64_t{3}));
  // Painter joins after three frames without a pass, so only the next two count: passes and paints
  // both end at 2, one per frame.
  ASSERT_TRUE(Add(go, "Kiln.Painter"));
  engine.RunFrames(2);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(Lua("return paints"), Value(int64_t{2}));
  engine.hooks().beginGui = nullptr;
  engine.hooks().guiUnseen = false;
}

TEST_F(ScriptComponentTest, TemplateNamesALuaComponentWithFieldsAndItsHooksRunInFrameOrder) {
  LoadCode(kMover, "MainCode.dll");
  // The ref 1 is the object's own id, so target is the Mover object itself and Awake builds "Kiln
  // 2.5 Mover". steps is left out and starts at 0.
  WriteResource("Prefab/Mover.prefab", R"({"objects":[{"id":1,"name":"Mover","components":[
      {"type":"Kiln.Mover","fields":{"speed":2.5,"title":"Kiln","target":{"ref":1}}}]}]})");
  GameObject* go = Instantiate(Resources::Load("Prefab/Mover"));
  ASSERT_TRUE(go);
  // Awake, OnEnable and Start run once, then Update and OnGUI repeat: seven journal entries after
  // two frames. Each Update moves x by speed, 2 * 2.5 = 5, and adds one to steps, which ends at 2.
  engine.RunFrames(2);
  EXPECT_EQ(LuaText("return table.concat(journal, ',')"), "Awake,OnEnable,Start,Update,OnGUI,Update,OnGUI");
  EXPECT_EQ(LuaText("return seen"), "Kiln 2.5 Mover") << "serialized fields reach the instance before Awake";
  EXPECT_EQ(Lua("return sameInstance"), Value(true));
  EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 5.0f);

  // Native code sees the component through the registry like any other.
  const TypeInfo* type = Registry::Main().Find(std::string("Kiln.Mover"));
  Component* mover = go->GetComponent(*type);
  ASSERT_TRUE(mover);
  // A lookup by base type must find the Lua component too, not just a lookup by its own name.
  EXPECT_TRUE(go->GetComponent(*Registry::Main().Find(std::string("Hotshell.Engine.Behaviour"))));
  EXPECT_EQ(type->FindField("steps")->get(*mover), Value(int64_t{2}));
  EXPECT_EQ(type->FindField("title")->get(*mover), Value(std::string("Kiln")));
  // Writing through reflection checks the kind: text in an integer field throws rather than being
  // converted.
  EXPECT_THROW(type->FindField("steps")->set(*mover, std::string("many")), ReflectionError);
  EXPECT_TRUE(go->SendMessage("Greet", "hello")) << "messages reach a Lua component's methods";
  EXPECT_EQ(LuaText("return greeting"), "hello Kiln");

  // The closing hooks run before this call returns. The journal already holds seven entries, so
  // joining from index 8 shows just what destruction added.
  DestroyImmediate(go);
  EXPECT_EQ(LuaText("return table.concat(journal, ',', 8)"), "OnDisable,OnDestroy");
}

TEST_F(ScriptComponentTest, UndeclaredFieldsDefaultsAndKindChecks) {
  LoadCode(kMover, "MainCode.dll");
  GameObject* go = GameObject::Create("Plain");
  Add(go, "Kiln.Mover");  // Awake fails: no target to read; logged, the component stays
  ASSERT_EQ(Exceptions().size(), 1u);
  // Reads back the declared default title, an undeclared field, a refused write and a converted
  // one. pcall returns false because "fast" is no number; 3.0 is a Lua float, yet it reads back as
  // an integer.
  EXPECT_EQ(LuaText(R"(
    local m = Hotshell.Engine.GameObject.Find("Plain"):GetComponent("Kiln.Mover")
    m.note = "free"                                   -- undeclared fields are plain Lua fields
    local wrongKind = pcall(function() m.speed = "fast" end)
    m.steps = 3.0                                     -- an integral float is an integer
    return string.format("%s|%s|%s|%s|%s", m.title, m.note, tostring(wrongKind), math.type(m.steps), tostring(m.target)))"),
            "untitled|free|false|integer|nil");
}

TEST_F(ScriptComponentTest, ErrorInAHookIsAnExceptionEntryWithTheLuaTraceback) {
  LoadCode(R"lua(
local module = ...
local Broken = module:Component("Kiln.Broken")
function Broken:Update()
  local t = nil
  return t.x
end
)lua");
  Add(GameObject::Create("B"), "Kiln.Broken");
  engine.RunFrames(2);
  const auto errors = Exceptions();
  ASSERT_EQ(errors.size(), 2u) << "the hook keeps running each frame, like a native one";
  EXPECT_NE(errors[0].condition.find("Test.dll:6: attempt to index a nil value (local 't')"), std::string::npos)
      << errors[0].condition;
  // rfind with position 0 can match only at the start, so this demands that the trace begins with
  // the heading.
  EXPECT_EQ(errors[0].stackTrace.rfind("stack traceback:", 0), 0u) << errors[0].stackTrace;
  EXPECT_NE(errors[0].stackTrace.find("Test.dll:6"), std::string::npos) << errors[0].stackTrace;
}

TEST_F(ScriptComponentTest, DestroyedObjectsReadAsNone) {
  LoadCode(R"lua(
local module = ...
module:Component("Kiln.Holder", { target = "Hotshell.Engine.GameObject" })
)lua");
  GameObject* lamp = GameObject::Create("Lamp");
  GameObject* holder = GameObject::Create("Holder");
  Component* held = Add(holder, "Kiln.Holder");
  held->type()->FindField("target")->set(*held, Ref<Object>(lamp));
  holder->AddComponent<Gauge>()->watched = lamp;
  // A Transform is an Object as well, but the field was declared as a GameObject, so the write is
  // refused.
  EXPECT_THROW(held->type()->FindField("target")->set(*held, Ref<Object>(holder->transform())), ReflectionError)
      << "an object field naming a type takes only that type";
  // Keeps lamp, holder and gauge as Lua globals while the objects are alive; the second script
  // needs these same references after the lamp is gone.
  Lua(R"(
    local E = Hotshell.Engine
    lamp = E.GameObject.Find("Lamp")
    holder = E.GameObject.Find("Holder"):GetComponent("Kiln.Holder")
    gauge = E.GameObject.Find("Holder"):GetComponent("Tests.Gauge")
    assert(holder.target == lamp and gauge.watched == lamp))");

  DestroyImmediate(lamp);
  // Lua still holds the lamp value, but it is no longer alive: reading its name raises an error,
  // while tostring still works. Fields that pointed at it, in the Lua holder and the native gauge
  // alike, read as nil.
  EXPECT_EQ(LuaText(R"(
    local used, err = pcall(function() return lamp.name end)
    return string.format("%s|%s|%s|%s|%s|%s", tostring(alive(lamp)), tostring(holder.target), tostring(gauge.watched),
      tostring(Hotshell.Engine.GameObject.Find("Lamp")), tostring(lamp), err:match("attempt to use a destroyed [%w.]+")))"),
            "false|nil|nil|nil|destroyed Hotshell.Engine.GameObject|attempt to use a destroyed Hotshell.Engine.GameObject");
  EXPECT_EQ(held->type()->FindField("target")->get(*held), Value(Ref<Object>()));
}

TEST_F(ScriptComponentTest, LuaCallbacksGoWhereNativeMethodsTakeFunctions) {
  GameObject::Create("G")->AddComponent<Gauge>();
  Gauge* gauge = FindComponent<Gauge>();
  // Fetch hands the two Lua functions to the gauge, which keeps them as onData and onError. The
  // test then plays the part of the finished download by calling them itself.
  Lua(R"(
    got = {}
    local g = Hotshell.Engine.GameObject.Find("G"):GetComponent("Tests.Gauge")
    g:Fetch("https://cdn.test/a.bytes",
            function(name, bytes) got.name = name; got.size = #bytes; got.first = bytes:byte(1) end,
            function(err) error("failed: " .. err) end))");
  EXPECT_EQ(gauge->lastUrl, "https://cdn.test/a.bytes");
  ASSERT_TRUE(gauge->onData && gauge->onError);

  // The zero in the middle shows that bytes reach Lua by length, not as a terminated string: the
  // size is 3 and the first byte 7.
  gauge->onData("a.bytes", Bytes{7, 0, 9});  // later, from native code, like a finished fetch
  EXPECT_EQ(LuaText("return string.format('%s %d %d', got.name, got.size, got.first)"), "a.bytes 3 7");
  try {
    // An error raised in the Lua callback must come back to the native caller as a ScriptError
    // carrying both message and traceback.
    gauge->onError("HTTP/1.1 404 Not Found");
    FAIL() << "a failing callback returned";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("failed: HTTP/1.1 404 Not Found"), std::string::npos) << e.what();
    EXPECT_NE(e.stackTrace().find("stack traceback:"), std::string::npos);
  }
  // The gauge still holds its callbacks after the runtime has gone, so calling one must throw
  // instead of entering a Lua state that no longer exists.
  runtime.Reset();
  EXPECT_THROW(gauge->onData("a.bytes", {}), ReflectionError) << "a callback outliving its runtime is inert";
}

TEST_F(ScriptComponentTest, LuaFunctionsAndNativeRoutinesRunAsRoutines) {
  LoadCode(R"lua(
local module = ...
local Runner = module:Component("Kiln.Runner")
local Probe = module:Component("Kiln.Probe")
function Probe:Awake() probed = coroutine.isyieldable() end
function Runner:Start()
  ticks = {}
  self:StartCoroutine(function()
    ticks[#ticks + 1] = Hotshell.Engine.Time.frameCount
    coroutine.yield()
    ticks[#ticks + 1] = Hotshell.Engine.Time.frameCount
    self.gameObject:AddComponent("Kiln.Probe")  -- its hooks run from inside this coroutine
    coroutine.yield(function() return goOn end)
    ticks[#ticks + 1] = "on"
    coroutine.yield()
    error("tired")
  end)
  local gauge = self.gameObject:GetComponent("Tests.Gauge")
  self:StartCoroutine(gauge:Later(function(frame) later = frame end))
end
)lua");
  GameObject* go = GameObject::Create("R");
  // Runner's Start looks the gauge up on its own object, so the gauge has to be there before the
  // first frame.
  go->AddComponent<Gauge>();
  auto* runner = dynamic_cast<Behaviour*>(Add(go, "Kiln.Runner"));
  ASSERT_TRUE(runner);
  // Frames 3 and 4 only poll the condition, so ticks stays at "1,2".
  engine.RunFrames(4);
  EXPECT_EQ(LuaText("return table.concat(ticks, ',')"), "1,2");
  EXPECT_EQ(Lua("return later"), Value(int64_t{2}));
  EXPECT_EQ(Lua("return probed"), Value(false)) << "a hook runs outside the routine's coroutine";
  Lua("goOn = true");
  // The first of these frames sees goOn and adds "on"; the second resumes after the plain yield
  // and raises the error, which ends the routine and leaves none running.
  engine.RunFrames(2);
  EXPECT_EQ(LuaText("return table.concat(ticks, ',')"), "1,2,on");
  const auto errors = Exceptions();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].condition.find("Test.dll:16: tired"), std::string::npos) << errors[0].condition;
  EXPECT_NE(errors[0].stackTrace.find("stack traceback:"), std::string::npos);
  EXPECT_EQ(runner->RunningCoroutines(), 0u);
}

TEST_F(ScriptComponentTest, LuaHeapFiguresMove) {
  Lua("return 1");
  const MemoryStats before = Memory::Read();
  EXPECT_GT(before.scriptHeapUsed, 0);
  // The global ballast keeps 100000 separate strings reachable. The margin of 1000000 bytes asks
  // for only ten per entry, which a string and its table slot exceed.
  Lua("ballast = {} for i = 1, 100000 do ballast[i] = tostring(i) .. 'x' end");
  const MemoryStats full = Memory::Read();
  EXPECT_GT(full.scriptHeapUsed, before.scriptHeapUsed + 1000000);
  EXPECT_GE(full.scriptHeapSize, full.scriptHeapUsed);
  // Dropping the global only makes the strings unreachable; the explicit collection on the next
  // line is what brings the used figure down.
  Lua("ballast = nil");
  Memory::CollectScriptGarbage();
  const MemoryStats after = Memory::Read();
  EXPECT_LT(after.scriptHeapUsed, full.scriptHeapUsed - 1000000);
  EXPECT_EQ(after.scriptHeapSize, after.scriptHeapUsed) << "the high-water mark restarts at a collection";
}

}  // namespace
}  // namespace hotshell::testing
