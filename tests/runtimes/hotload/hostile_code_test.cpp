// Code images are downloaded: whatever one does, the app reports a clean error and goes on.
#include "runtimes/hotload/fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/native_memory.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "features/debugger/debugger.h"
#include "services/settings.h"

namespace hotshell::testing {
namespace {

class HostileCodeTest : public HotloadTest {
 protected:
  void SetUp() override {
    HotloadTest::SetUp();
    LoadAllMetadata();
  }
  // Finds a type by its registered name, as scripts do, and adds it to the object. The result is
  // null when the name is unknown or the component is not a Behaviour.
  Behaviour* Add(GameObject* go, const std::string& type) {
    const TypeInfo* info = Registry::Main().Find(type);
    return info ? dynamic_cast<Behaviour*>(go->AddComponent(*info)) : nullptr;
  }
  // The message of the Lua error the script raises, or "<no error>".
  std::string ErrorOf(const std::string& script) {
    // Just ScriptError is turned into text. An exception of another kind passes through and fails
    // the test, since a script must not be able to cause one.
    try {
      Lua(script);
    } catch (const ScriptError& e) {
      return e.what();
    }
    return "<no error>";
  }
};

// [SECTION] Memory faults

TEST_F(HostileCodeTest, WaitPredicateThatStopsItsOwnRoutinesEndsThemCleanly) {
  // The predicate ends the routine that is waiting on it, either by stopping all routines or by
  // deactivating the object, and then returns true to ask for a resume. The runtime is still
  // evaluating the predicate at that point, so it must notice on return that the routine is gone
  // and not touch or resume it.
  LoadCode(R"lua(
local module = ...
local Stopper = module:Component("Kiln.Stopper", { how = "string" })
function Stopper:Start()
  self:StartCoroutine(function()
    coroutine.yield(function()
      if self.how == "stop" then self:StopAllCoroutines() else self.gameObject:SetActive(false) end
      return true
    end)
    resumedAfterStop = true
  end)
end
)lua");
  for (const char* how : {"stop", "deactivate"}) {
    GameObject* go = GameObject::Create(how);
    Behaviour* stopper = Add(go, "Kiln.Stopper");
    // The field is set before any frame runs, so the predicate sees the chosen way to stop the
    // first time it is asked.
    stopper->type()->FindField("how")->set(*stopper, std::string(how));
    engine.RunFrames(3);
    // An empty Value is Lua's nil: the line after the yield never ran.
    EXPECT_EQ(Lua("return resumedAfterStop"), Value()) << how;
    EXPECT_EQ(stopper->RunningCoroutines(), 0u) << how;
  }
  EXPECT_TRUE(Exceptions().empty());
}

TEST_F(HostileCodeTest, TypesDefinedInsideACoroutineWork) {
  // The type is defined from a coroutine's own Lua thread, which finishes at once. The definition
  // and its Start function must not depend on that thread still being there when the component
  // runs.
  LoadCode(R"lua(
local module = ...
coroutine.wrap(function()
  local Inner = module:Component("Kiln.Inner", { count = "integer" })
  function Inner:Start() self.count = self.count + 1; started = self.count end
end)()
)lua");
  EXPECT_EQ(LuaText("return tostring(Kiln.Inner)"), "Kiln.Inner");
  ASSERT_TRUE(Add(GameObject::Create("I"), "Kiln.Inner"));
  engine.RunFrames(2);
  // The integer field starts at 0 and Start adds 1. Two frames ran, so a count of 1 also shows
  // that Start was called once.
  EXPECT_EQ(Lua("return started"), Value(int64_t{1}));
  EXPECT_TRUE(Exceptions().empty()) << Exceptions()[0].condition;
}

TEST_F(HostileCodeTest, FunctionsHandedOverFromInsideACoroutineArrive) {
  GameObject::Create("G")->AddComponent<Gauge>();
  Gauge* gauge = FindComponent<Gauge>();
  // The functions are read from the coroutine's stack and not from the main one. The coroutine has
  // ended by the time the callback is called below, so the native side must hold its own reference
  // to the function.
  Lua(R"(
    coroutine.wrap(function()
      local g = Hotshell.Engine.GameObject.Find("G"):GetComponent("Tests.Gauge")
      g:Fetch("https://cdn.test/a", function(name) got = name end, function() end)
    end)())");
  ASSERT_TRUE(gauge->onData) << "the callback arrived as nil";
  gauge->onData("a.bytes", {});
  EXPECT_EQ(LuaText("return got"), "a.bytes");
}

TEST_F(HostileCodeTest, OnDestroyThatDestroysItsOwnObjectRunsOnce) {
  LoadCode(R"lua(
local module = ...
local Selfish = module:Component("Kiln.Selfish")
destroyed = 0
function Selfish:OnDestroy()
  destroyed = destroyed + 1
  Hotshell.Engine.Object.DestroyImmediate(self.gameObject)
end
)lua");
  GameObject* go = GameObject::Create("S");
  Add(go, "Kiln.Selfish");
  // OnDestroy calls DestroyImmediate on the object this call is already tearing down. The inner
  // call must do nothing, as a second teardown would run the hook again and recurse.
  DestroyImmediate(go);
  engine.RunFrames(1);
  EXPECT_EQ(Lua("return destroyed"), Value(int64_t{1}));
  EXPECT_TRUE(Exceptions().empty()) << Exceptions()[0].condition;
}

// An OnDestroy that gives its dying object a new component of its own type would be destroyed in
// the same pass and breed the next, until the heap cap: every teardown refuses the component.
TEST_F(HostileCodeTest, OnDestroyThatAddsToItsDyingObjectIsRefused) {
  LoadCode(R"lua(
local module = ...
local Phoenix = module:Component("Kiln.Phoenix")
destroyed = 0
function Phoenix:OnDestroy()
  destroyed = destroyed + 1
  self.gameObject:AddComponent("Kiln.Phoenix")
end
)lua");
  // Three routes lead to the same hook. The unload ignores its argument because it takes every
  // object in the loaded scenes along.
  const std::vector<std::pair<const char*, std::function<void(GameObject*)>>> teardowns = {
      {"DestroyImmediate", [](GameObject* go) { DestroyImmediate(go); }},
      {"Destroy", [](GameObject* go) { Destroy(go); }},
      {"scene unload", [](GameObject*) { SceneManager::UnloadAll(); }},
  };
  for (const auto& [how, teardown] : teardowns) {
    SCOPED_TRACE(how);
    // The log and the counter are cleared per route, so the exact counts below belong to this
    // teardown alone.
    log.clear();
    Lua("destroyed = 0");
    GameObject* go = GameObject::Create("P");
    Add(go, "Kiln.Phoenix");
    teardown(go);
    // A frame runs before the counts are read, so a teardown that completes during the frame is
    // covered as well.
    engine.RunFrames(1);
    EXPECT_EQ(Lua("return destroyed"), Value(int64_t{1}));
    ASSERT_EQ(Exceptions().size(), 1u);
    EXPECT_NE(Exceptions()[0].condition.find("Kiln.Phoenix cannot be added to P: it is being destroyed"), std::string::npos)
        << Exceptions()[0].condition;
    // Neither the object nor a component from the refused AddComponent may be left behind.
    EXPECT_EQ(engine.LiveObjectCount(), 0u);
  }
}

// [SECTION] Hangs and exhaustion

TEST_F(HostileCodeTest, EndlessLoopsRunOutOfTimeAndTheFrameGoesOn) {
  // The budgets are tight here because running out of them is the point: 0.2 seconds for loading
  // and 0.05 for a call. The heap limit stays roomy so that time is what ends the loops.
  runtime.Limits({.loadSeconds = 0.2, .callSeconds = 0.05, .heapBytes = int64_t{256} << 20});
  try {
    LoadCode("while true do end", "Hang.dll");
    ADD_FAILURE() << "an image that never finishes loading was accepted";
  } catch (const hotload::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("time budget"), std::string::npos) << e.what();
  }
  // The four loops hide in different places. One is plain. One sits in pcall inside an outer loop,
  // so an error that pcall could swallow would just start the next round. One runs while the error
  // value is turned into text, after the hook has already failed. One runs in a finalizer during a
  // collection.
  LoadCode(R"lua(
local module = ...
local Spinner = module:Component("Kiln.Spinner", { how = "string" })
function Spinner:Update()
  if self.how == "loop" then while true do end end
  if self.how == "pcall" then while true do pcall(function() while true do end end) end end
  if self.how == "tostring" then error(setmetatable({}, { __tostring = function() while true do end end })) end
  if self.how == "finalizer" then
    setmetatable({}, { __gc = function() while true do end end })
    collectgarbage()
  end
end
)lua");
  for (const char* how : {"loop", "pcall", "tostring", "finalizer"}) {
    log.clear();
    Behaviour* spinner = Add(GameObject::Create(how), "Kiln.Spinner");
    spinner->type()->FindField("how")->set(*spinner, std::string(how));
    engine.RunFrames(2);
    // An entry of either type counts, since the four cases need not be reported in the same way.
    // What matters is that the overrun is logged and that RunFrames returned.
    const bool logged = !Exceptions().empty() || !Logged(LogType::Error).empty();
    EXPECT_TRUE(logged) << how;
    // The spinner is destroyed before the next round, or its loop would use up time and add log
    // entries there too.
    DestroyImmediate(spinner->gameObject());
  }
  EXPECT_EQ(LuaText("return 'still ' .. 'running'"), "still running");
}

TEST_F(HostileCodeTest, TheHeapCapTurnsExhaustionIntoAnError) {
  const int64_t cap = int64_t{32} << 20;
  runtime.Limits({.loadSeconds = 2, .callSeconds = 5, .frameSeconds = 60, .heapBytes = cap});
  for (const char* gc : {"restart", "stop"}) {
    const std::string error = ErrorOf(std::string("collectgarbage('") + gc + R"(')
      hoard = {}
      for i = 1, 1e9 do hoard[i] = string.rep('x', 1000) .. i end)");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << gc << ": " << error;
    EXPECT_LE(runtime.Heap().scriptHeapSize, cap) << gc;
    Lua("hoard = nil collectgarbage('restart') collectgarbage()");
  }
}

// Memory that native calls allocate for the script (object boxes, instance tables) counts against
// the cap too: a loop of native calls cannot grow the heap past it.
TEST_F(HostileCodeTest, NativeCallsInALoopStopAtTheHeapCap) {
  const int64_t cap = int64_t{16} << 20;
  runtime.Limits({.loadSeconds = 2, .callSeconds = 30, .frameSeconds = 60, .heapBytes = cap});
  LoadCode(R"lua(
local module = ...
module:Component("Kiln.Grain")
)lua");
  const std::string error = ErrorOf(R"(
    grains = {}
    for i = 1, 1e7 do
      if i % 1000 == 1 then silo = Hotshell.Engine.GameObject.Create("Silo") end
      grains[i] = silo:AddComponent("Kiln.Grain")
    end)");
  EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
  EXPECT_LE(runtime.Heap().scriptHeapSize, cap + (int64_t{1} << 20));
  Lua("grains = nil collectgarbage()");
}

// Components that double every frame reach the cap within a few frames; from then on each failing
// hook would cost a full collection. The breeders stop with an error and the frames stay cheap.
TEST_F(HostileCodeTest, ABreederDoublingUpToTheHeapCapStopsWithAnError) {
  runtime.Limits({.loadSeconds = 2, .callSeconds = 5, .frameSeconds = 60, .heapBytes = int64_t{8} << 20});
  LoadCode(R"lua(
local module = ...
local Doubler = module:Component("Kiln.Doubler")
function Doubler:Awake() bred = bred + 1 end
function Doubler:Update() Hotshell.Engine.GameObject.Create("Nest"):AddComponent("Kiln.Doubler") end
)lua");
  Lua("bred = 0");
  Add(GameObject::Create("Nest"), "Kiln.Doubler");
  engine.RunFrames(24);  // 2^24 would be far past the cap
  bool refused = false;
  for (const LogEntry& e : log) refused = refused || e.condition.find("not enough memory") != std::string::npos;
  EXPECT_TRUE(refused);
  const Value grown = Lua("return bred");
  engine.RunFrames(2);
  EXPECT_EQ(Lua("return bred"), grown) << "every breeder is switched off";
  for (GameObject* nest : SceneManager::GetActiveScene()->GetRootGameObjects()) DestroyImmediate(nest);
  engine.RunFrames(1);  // what held the heap goes, and scripts run again
  EXPECT_EQ(LuaText("collectgarbage() return 'still ' .. 'running'"), "still running");
}

TEST_F(HostileCodeTest, AnObjectTakesComponentsUpToTheCap) {
  // The limit is read from the application and not written out here, so the test follows a change
  // of the setting.
  const int64_t cap = Application::limits().componentsPerObject;
  LoadCode(R"lua(
local module = ...
module:Component("Kiln.Grain")
)lua");
  GameObject* silo = GameObject::Create("Silo");
  const std::string error = ErrorOf(R"(
    silo = Hotshell.Engine.GameObject.Find("Silo")
    for i = 1, 1e6 do silo:AddComponent("Kiln.Grain") end)");
  EXPECT_NE(error.find("Silo"), std::string::npos) << error;
  EXPECT_NE(error.find("componentsPerObject"), std::string::npos) << error;
  // The Transform is in this list and counts towards the limit, so the script's own share is one
  // less than the cap.
  EXPECT_EQ(static_cast<int64_t>(silo->GetComponents().size()), cap);
  // Removing one component must lower the count the limit is checked against, and the Add that
  // follows proves it.
  DestroyImmediate(silo->GetComponents().back());
  EXPECT_NE(Add(silo, "Kiln.Grain"), nullptr) << "a freed place takes a component again";
}

TEST_F(HostileCodeTest, ComponentsAddedByStartStartNextFrame) {
  LoadCode(R"lua(
local module = ...
local Breeder = module:Component("Kiln.Breeder")
function Breeder:Start() self.gameObject:AddComponent("Kiln.Breeder") end
)lua");
  GameObject* go = GameObject::Create("B");
  Add(go, "Kiln.Breeder");
  // The object begins with its Transform and one breeder, which is 2, and three frames take it to
  // 3, 4 and 5. If an added component started in the same frame, its Start would add the next one
  // and the frame would not end.
  engine.RunFrames(3);
  EXPECT_EQ(go->GetComponents().size(), 5u) << "the Transform and one new breeder per frame";
}

// Every walk of a hierarchy (activation, teardown, layout, rendering, the debugger) recurses by
// level: a chain a script grows over a few frames stops at limits.hierarchyDepth, and the app
// survives switching it off, destroying it and shutting down with it.
TEST_F(HostileCodeTest, AChainGrownPastTheDepthCapIsRefusedAndTornDownCleanly) {
  const int64_t cap = Application::limits().hierarchyDepth;
  // Up to 1,500 links are hung below the tip per frame. pcall catches the refusal, and the globals
  // tip and depth move on just after a successful SetParent, so they describe the real chain. Once
  // refused is set the digger stops.
  LoadCode(R"lua(
local module = ...
local Digger = module:Component("Kiln.Digger")
function Digger:Update()
  for i = 1, 1500 do
    if refused then return end
    local link = Hotshell.Engine.GameObject.Create("link" .. (depth + 1))
    local ok, err = pcall(function() link.transform:SetParent(tip.transform) end)
    if ok then tip, depth = link, depth + 1 else refused = err end
  end
end
)lua");
  // The root is link1 at depth 1, so a link's number is also its level in the chain.
  Lua(R"(root = Hotshell.Engine.GameObject.Create("link1") tip, depth = root, 1
         root:AddComponent("Kiln.Digger"))");
  // The division rounds down, and the two extra frames cover the remainder and the refused
  // attempt. A cap of 4000, say, gives 2 + 2 = 4 frames with room for 6,000 links.
  engine.RunFrames(static_cast<int>(cap / 1500) + 2);
  ASSERT_EQ(Lua("return depth"), Value(cap));
  const std::string refused = LuaText("return refused");
  // The first link past the cap is the one named, which shows that the limit is not reached one
  // level early or late.
  EXPECT_NE(refused.find("link" + std::to_string(cap + 1)), std::string::npos) << refused;
  EXPECT_NE(refused.find("hierarchyDepth"), std::string::npos) << refused;
  GameObject* root = GameObject::Find("link1");
  ASSERT_NE(root, nullptr);
  // Height counts the object itself, so a root with a full chain below it has the height of the
  // cap.
  EXPECT_EQ(root->Height(), cap);

  // A template may not hang below the tip either: it would take the chain one level past.
  const auto pair = Template::Parse(R"({"objects": [{"name": "pair", "children": [{"name": "inner"}]}]})", "pair");
  GameObject* tip = GameObject::Find("link" + std::to_string(cap));
  ASSERT_NE(tip, nullptr);
  // The parent is the link above the tip, at level cap - 1. The pair would sit at the cap and its
  // child one past it, so a check of the top object alone would miss this.
  EXPECT_THROW(Instantiate(pair, tip->parentObject()->transform()), HierarchyError);
  // The refused template must leave nothing attached.
  EXPECT_EQ(root->Height(), cap);

  // Both switches walk the full chain from the root, the deepest recursion the limit permits.
  Lua("root:SetActive(false) root:SetActive(true)");
  Lua("Hotshell.Engine.Object.Destroy(Hotshell.Engine.GameObject.Find('link" + std::to_string(cap / 2) + "'))");
  engine.RunFrames(2);
  // The link numbered cap / 2 goes with everything under it, so the levels above it remain. With a
  // cap of 4000, link2000 is destroyed and the height is 1999.
  EXPECT_EQ(root->Height(), cap / 2 - 1);
  Lua("root:SetActive(false)");
  EXPECT_TRUE(Exceptions().empty());
  // What is left goes with the engine's shutdown in TearDown.
}

// Lua calls finalizers, and the message handler of an error raised by the time budget, with debug
// hooks off. Whatever the script puts there, and whenever, runs under the budget or not at all.
TEST_F(HostileCodeTest, EveryPathIntoScriptsWithHooksOffIsBudgeted) {
  runtime.Limits({.loadSeconds = 1, .callSeconds = 0.05, .frameSeconds = 60, .heapBytes = int64_t{256} << 20});
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"__gc set after setmetatable", "local mt = {__gc = true} setmetatable({}, mt) mt.__gc = spin"},
      {"__gc replaced after setmetatable", "local mt = {__gc = function() end} setmetatable({}, mt) mt.__gc = spin"},
      {"a C function as __gc calling back", "setmetatable({}, {__gc = tostring, __tostring = spin})"},
      {"pcall as __gc calling the object", "setmetatable({}, {__gc = pcall, __call = spin})"},
      {"xpcall's handler of the budget's error", "xpcall(function() while true do end end, spin)"},
  };
  const std::string spin = "function spin() local t = os.clock() + 2 while os.clock() < t do end escaped = true end ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lua("escaped = nil");
    const auto start = std::chrono::steady_clock::now();
    try {
      Lua(spin + c.script + " collectgarbage() collectgarbage()");
    } catch (const ScriptError&) {  // the budget's own error; what matters is what ran after it
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(Lua("return escaped"), Value());
  }
  // At close: the runtime's reset runs what is left, under one fresh budget.
  Lua(spin + "keep = setmetatable({}, {__gc = true}) getmetatable(keep).__gc = spin");
  const auto start = std::chrono::steady_clock::now();
  runtime.Reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  EXPECT_FALSE(Logged(LogType::Error).empty()) << "the stopped finalizer is reported";
}

TEST_F(HostileCodeTest, FinalizersAndHandlersStillWork) {
  EXPECT_EQ(LuaText(R"(
    local mt = {__gc = true}
    setmetatable({}, mt)
    mt.__gc = function(o) ran = (ran or '') .. 'late ' end
    setmetatable({}, {__gc = function(o) ran = (ran or '') .. 'plain ' end})
    collectgarbage() collectgarbage()
    return ran)"),
            "plain late ");
  EXPECT_EQ(LuaText("return select(2, xpcall(error, function(m) return 'handled ' .. m end, 'x'))"), "handled x");
  EXPECT_NE(LuaText("return select(2, xpcall(error, debug.traceback, 'x'))").find("stack traceback"), std::string::npos);
  EXPECT_EQ(LuaText(R"(local t = setmetatable({}, {__index = function() return 'kept' end}) return t.x)"), "kept");
  EXPECT_TRUE(Logged(LogType::Error).empty());
}

// Native code that Lua re-enters on another thread is not on Lua's own count of C levels: a routine
// starting the next as its first step, or closes of coroutines whose pending <close> variables close
// the next, would recurse until the C stack overflows.
TEST_F(HostileCodeTest, NativeRecursionStopsWithALuaError) {
  LoadCode(R"lua(
local module = ...
local Nester = module:Component("Kiln.Nester")
function Nester:Start()
  depth = 0
  local function nest() depth = depth + 1 self:StartCoroutine(nest) end
  nest()
end
)lua");
  Add(GameObject::Create("N"), "Kiln.Nester");
  engine.RunFrames(2);
  ASSERT_FALSE(Exceptions().empty());
  EXPECT_NE(Exceptions()[0].condition.find("nested too deeply"), std::string::npos) << Exceptions()[0].condition;
  EXPECT_LE(std::get<int64_t>(Lua("return depth")), 100) << "the nesting cap";

  const std::string error = ErrorOf(R"(
    local function pending(n)
      local co = coroutine.create(function()
        local guard <close> = setmetatable({}, {__close = function()
          if n > 0 then
            local ok, err = coroutine.close(pending(n - 1))
            if not ok then error(err, 0) end
          end
        end})
        coroutine.yield()
      end)
      coroutine.resume(co)
      return co
    end
    local ok, err = coroutine.close(pending(30000))
    if not ok then error(err, 0) end)");
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
  EXPECT_EQ(LuaText("return 'still ' .. 'running'"), "still running");
}

// Twenty components each under the call budget would still make every frame seconds long. Here
// hog i spends (i + 1) × 10 ms: three of them pass the 50 ms frame budget, the rest wait.
TEST_F(HostileCodeTest, TheFrameBudgetSkipsTheRestOfAFrameAndDisablesTheCostliest) {
  runtime.Limits({.loadSeconds = 5, .callSeconds = 5, .frameSeconds = 0.05, .heapBytes = int64_t{256} << 20});
  LoadCode(R"lua(
local module = ...
local Hog = module:Component("Kiln.Hog", { cost = "number" })
function Hog:Update()
  ran = ran + 1
  local t = os.clock() + self.cost
  while os.clock() < t do end
end
)lua");
  std::vector<Behaviour*> hogs;
  for (int i = 0; i < 10; ++i) {
    Behaviour* hog = Add(GameObject::Create("hog" + std::to_string(i)), "Kiln.Hog");
    hog->type()->FindField("cost")->set(*hog, 0.01 * (i + 1));
    hogs.push_back(hog);
  }
  Lua("ran = 0");
  engine.RunFrames(1);
  const int64_t first = std::get<int64_t>(Lua("return ran"));
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 3) << "hooks past the budget ran";
  engine.RunFrames(4);
  const std::vector<std::string> warnings = Logged(LogType::Warning);
  ASSERT_FALSE(warnings.empty());
  EXPECT_LE(warnings.size(), 5u) << "one warning a frame";
  EXPECT_NE(warnings[0].find("frame budget of 0.05 s"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("costliest: hog2 (Kiln.Hog)"), std::string::npos) << warnings[0];
  const std::vector<std::string> errors = Logged(LogType::Error);
  ASSERT_EQ(errors.size(), 1u) << "the costliest is disabled after three frames";
  EXPECT_NE(errors[0].find("hog2 (Kiln.Hog) disabled"), std::string::npos) << errors[0];
  EXPECT_FALSE(hogs[2]->enabled());
  EXPECT_TRUE(hogs[3]->enabled());
  EXPECT_EQ(LuaText("return 'still ' .. 'running'"), "still running");
}

// Capturing a message (the debugger's store, an overlay) is not the work of the script that logged
// it: a slow subscriber does not use up the script's time budget.
TEST_F(HostileCodeTest, LogSubscribersAreNotChargedToTheScript) {
  runtime.Limits({.loadSeconds = 1, .callSeconds = 0.05, .frameSeconds = 60, .heapBytes = int64_t{256} << 20});
  const int slow = Debug::Subscribe([](const std::string&, const std::string&, LogType) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < end) {
    }
  });
  const std::string error = ErrorOf("for i = 1, 10 do Hotshell.Engine.Debug.Log('line ' .. i) end for i = 1, 1e5 do end");
  Debug::Unsubscribe(slow);
  EXPECT_EQ(error, "<no error>");
}

// Texts a script hands to native code live outside the Lua heap and its cap; so does the settings
// store, on the device's storage. Small limits here, from app.json as a game sets them.
class HostileLimitsTest : public HostileCodeTest {
 protected:
  void Configure(EngineConfig&) override {
    const std::string file = resources / "app.json";
    std::ifstream in(file);
    nlohmann::json app = nlohmann::json::parse(in);
    app["limits"]["textBytes"] = 4096;
    app["limits"]["settingsStoreBytes"] = 256 << 10;
    std::ofstream(file) << app.dump();
  }
};

TEST_F(HostileLimitsTest, TextsAreCutAndTheSettingsStoreIsBounded) {
  Lua(R"(
    local go = Hotshell.Engine.GameObject.Create("T")
    label = go:AddComponent("Hotshell.UI.Text")
    label.text = string.rep("\u{E9}", 3000))");
  EXPECT_EQ(std::get<int64_t>(Lua("return #label.text")), 4096) << "cut at a whole character";
  const std::vector<std::string> warnings = Logged(LogType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("limits.textBytes"), std::string::npos) << warnings[0];

  const std::string error = ErrorOf(R"(
    for i = 1, 1000 do Hotshell.Engine.Settings.SetString("k" .. i, string.rep("y", 4000)) end)");
  EXPECT_NE(error.find("the settings store is full"), std::string::npos) << error;
  const std::string store = data / "prefs.sqlite3";
  EXPECT_LT(std::filesystem::file_size(store), size_t{320} << 10);
  Lua("Hotshell.Engine.Settings.SetString('k1', 'short')");  // a write that shrinks it goes through
  EXPECT_EQ(LuaText("return Hotshell.Engine.Settings.GetString('k1')"), "short");
}

// What bindings make the shell hold lives outside the Lua heap: one budget (limits.nativeBytes)
// covers it all, scaled down here so that each hoard passes it within a few frames. Before the
// budget each of these ran through every frame without an error, holding far past it.
class NativeBudgetTest : public HostileCodeTest {
 protected:
  static constexpr int64_t kBudget = int64_t{2} << 20;
  void Configure(EngineConfig&) override {
    const std::string file = resources / "app.json";
    std::ifstream in(file);
    nlohmann::json app = nlohmann::json::parse(in);
    app["limits"]["nativeBytes"] = kBudget;
    app["limits"]["textBytes"] = 64 << 10;
    std::ofstream(file) << app.dump();
    std::filesystem::create_directories(resources / "Prefab");
    std::filesystem::copy_file(std::string(HOTSHELL_SOURCE_RESOURCES) + "/Prefab/Debugger.prefab",
                               resources / "Prefab/Debugger.prefab");
  }
};

TEST_F(NativeBudgetTest, EveryHoardStopsAtTheBudgetWithAnErrorAndIsGivenBack) {
  LoadCode(R"lua(
local module = ...
local E = Hotshell.Engine
local big = string.rep("x", 1 << 20)  -- cut at limits.textBytes where it crosses
local hoards = {
  texts = function(i) E.GameObject.Create("t"):AddComponent("Hotshell.UI.Text").text = big end,
  textMeshes = function(i) E.GameObject.Create("m"):AddComponent("Hotshell.Engine.TextMesh").text = big end,
  inputFields = function(i) E.GameObject.Create("f"):AddComponent("Hotshell.UI.InputField").text = big end,
  bigLogs = function(i) E.Debug.Log(big) end,
  logLines = function(i) E.Debug.Log("line " .. i) end,
  particles = function(i)
    local ps = E.GameObject.Create("p"):AddComponent("Hotshell.Engine.ParticleSystem")
    ps.maxParticles = 100000
    ps.emissionRate = 1e6
    ps:Play()
    ps:Simulate(1)
  end,
  objects = function(i) E.GameObject.Create("o" .. i) end,
  children = function(i) E.GameObject.Create("c" .. i).transform:SetParent(view.transform) end,
  lights = function(i) E.GameObject.Create("l"):AddComponent("Hotshell.Engine.Light").range = 10 + i end,
}
local Hoarder = module:Component("Kiln.Hoarder", { how = "string", perFrame = "integer" })
function Hoarder:Update()
  for i = 1, self.perFrame do made = made + 1 hoards[self.how](made) end
end
)lua");
  Lua("Hotshell.Debugger.Debugger.CreateInstance()");
  engine.RunFrames(1);
  struct Case {
    const char* how;
    int perFrame;      // eight frames of it hold many times the budget
    const char* kind;  // the kind the refusal names as holding the most
  };
  const Case cases[] = {
      {"texts", 32, "texts"},          {"textMeshes", 32, "texts"},     {"inputFields", 32, "texts"},
      {"bigLogs", 32, "log entries"},
      {"logLines", 8000, "log entries"}, {"particles", 1, "particles"}, {"objects", 4000, "objects"},
      {"children", 4000, "objects"},   {"lights", 2000, "objects"},
  };
  const int64_t before = NativeMemory::Total();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    log.clear();
    Lua("made = 0 view = Hotshell.Engine.GameObject.Create('view')");
    Behaviour* hoarder = Add(GameObject::Create("hoarder"), "Kiln.Hoarder");
    hoarder->type()->FindField("how")->set(*hoarder, std::string(c.how));
    hoarder->type()->FindField("perFrame")->set(*hoarder, int64_t{c.perFrame});
    engine.RunFrames(8);
    const std::vector<LogEntry> refusals = Exceptions();
    EXPECT_EQ(refusals.size(), 1u) << "refusals; made " << std::get<int64_t>(Lua("return made"));
    const std::string error = refusals.empty() ? "" : refusals[0].condition;
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    EXPECT_NE(error.find("limits.nativeBytes"), std::string::npos) << error;
    EXPECT_NE(error.find(std::string("the most in ") + c.kind), std::string::npos) << error;
    EXPECT_FALSE(hoarder->enabled()) << "a hook refused memory is switched off like one at the heap cap";
    EXPECT_LE(NativeMemory::Total(), kBudget + (int64_t{4} << 20)) << "past it by one call's worth at most";

    // What the hoard held goes back with it, and scripts reach native code again.
    for (GameObject* root : SceneManager::GetActiveScene()->GetRootGameObjects()) DestroyImmediate(root);
    if (Debugger* debugger = FindComponent<Debugger>()) DestroyImmediate(debugger->gameObject());
    engine.RunFrames(1);
    EXPECT_LE(NativeMemory::Total(), before) << NativeMemory::Name(NativeKind::Objects) << " "
                                             << NativeMemory::Held(NativeKind::Objects);
    EXPECT_EQ(LuaText("return Hotshell.Engine.GameObject.Create('after').name"), "after");
    Lua("Hotshell.Debugger.Debugger.CreateInstance()");
    engine.RunFrames(1);
  }
}

// [SECTION] Runtime internals out of reach

TEST_F(HostileCodeTest, RuntimeInternalsRefuseHostileUseWithALuaError) {
  LoadCode(R"lua(
local module = ...
module:Type("Kiln.Plain")
local Comp = module:Component("Kiln.Comp")
)lua");
  GameObject* go = GameObject::Create("G");
  go->AddComponent<Gauge>();
  Add(go, "Kiln.Comp");
  // These are globals on purpose: each case below runs as a script of its own and could not see
  // locals of this one.
  Lua(R"(
    E = Hotshell.Engine
    obj = E.GameObject.Find("G")
    gauge = obj:GetComponent("Tests.Gauge")
    comp = obj:GetComponent("Kiln.Comp"))");
  struct Case {
    const char* what;
    const char* script;
    const char* error;
  };
  // The runtime's metatables carry a __metatable field holding a boolean, which getmetatable
  // returns in place of the table. Indexing it fails at once, so the __gc and __tostring functions
  // are never reached, and setmetatable refuses with Lua's own message. The numeric cases cross
  // into native setters: 2^40 does not fit the 32-bit int that Bump takes, and 0/0 is NaN, which a
  // plain comparison with a bound can let through.
  const Case cases[] = {
      {"finalizer of an object", "getmetatable(obj).__gc(1)", "attempt to index a boolean value"},
      {"finalizer of a routine", "getmetatable(gauge:Later(function() end)).__gc(1)", "attempt to index a boolean value"},
      {"tostring of a namespace", "getmetatable(Hotshell).__tostring(1)", "attempt to index a boolean value"},
      {"tostring of a code image's class", "getmetatable(Kiln.Plain).__tostring(1)", "attempt to index a boolean value"},
      {"type slot of a type table", "getmetatable(E.GameObject)[1] = nil", "attempt to index a boolean value"},
      {"metatable of an instance", "getmetatable(comp)[1] = obj", "attempt to index a boolean value"},
      {"swapped metatable of a type table", "setmetatable(E.GameObject, {})", "cannot change a protected metatable"},
      {"swapped metatable of the globals", "setmetatable(_G, nil)", "cannot change a protected metatable"},
      {"fractional integer argument", "gauge:Bump(1.5)", "argument 1: expected an integer"},
      {"integer argument out of range", "gauge:Bump(2^40)", "argument 1: expected an integer"},
      {"frame rate that is not a number", "E.Application.targetFrameRate = 0/0", "targetFrameRate"},
      {"negative time scale", "E.Time.timeScale = -1", "timeScale"},
      {"time scale that is not a number", "E.Time.timeScale = 0/0", "timeScale"},
      {"negative layer", "obj.layer = -3", "layer"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.script);
    // Just a part of the message is required, for the native setters no more than the name of the
    // member that refused.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(LuaText("return obj.name .. ' ' .. tostring(alive(comp))"), "G true") << "the objects still work";
}

// [SECTION] Closing

// The app closes the runtime before the engine: finalizers then run once more, and every native
// call they make is refused with an error entry rather than done on the way out.
TEST_F(HostileCodeTest, FinalizersRunningAtCloseReachNoNativeCode) {
  // Each call would leave a trace that can be checked afterwards: a setting, a scene, a debugger,
  // an object and a frame rate.
  const std::vector<std::string> calls{
      "E.Settings.SetString('atExit', 'written')",
      "E.SceneManager.LoadScene('Start_HotFix')",
      "Hotshell.Debugger.Debugger.CreateInstance()",
      "E.GameObject.Create('atExit')",
      "E.Application.targetFrameRate = 5",
  };
  // The table keeps the objects reachable, so a collection during the test cannot run their
  // finalizers early, while native calls are still accepted.
  Lua("E = Hotshell.Engine; keep = {}");
  for (const std::string& call : calls)
    Lua("keep[#keep + 1] = setmetatable({}, {__gc = function() " + call + " end})");
  // The rate is read before closing, so the check compares with what was really set and does not
  // assume a default.
  const int frameRate = Application::targetFrameRate();
  // Closing the Lua state runs the pending finalizers, so all five calls are attempted inside this
  // line.
  runtime.Reset();
  EXPECT_FALSE(Settings::Main().HasKey("atExit"));
  EXPECT_EQ(GameObject::Find("atExit"), nullptr);
  EXPECT_EQ(FindComponent<Debugger>(), nullptr) << "CreateInstance ran";
  EXPECT_EQ(Application::targetFrameRate(), frameRate);
  EXPECT_EQ(SceneManager::sceneCount(), 0);
  const std::vector<std::string> errors = Logged(LogType::Error);
  // One entry per call shows that each finalizer did run and was refused. Without this count,
  // finalizers that never ran would pass the checks above too.
  ASSERT_EQ(errors.size(), calls.size());
  for (const std::string& e : errors) EXPECT_NE(e.find("the script runtime is closing"), std::string::npos) << e;
}

}  // namespace
}  // namespace hotshell::testing
