// The hot-load boundary: downloaded code drives engine objects through the bindings. Each input
// becomes a Lua program run by the real runtime, with its time budgets and heap cap on, in
// segments with engine frames between them (so destroys, routine waits, hooks and collections
// interleave). Any Lua error is fine; a crash, a sanitizer report or a hang is a finding.
//
// Two input forms:
//  - "--lua\n<source>": Lua text as it is; a line "--frame" ends a segment, and a segment that
//    starts with "--image" is loaded as a code image (it gets the module object). Seeds of this
//    form are the hostile scripts of the runtime's tests.
//  - anything else: a byte program, one operation per byte (its argument bytes follow), turned
//    into Lua from the small grammar below.
#include <string>
#include <vector>

#include "engine/scene.h"
#include "fuzz_support.h"
#include "runtimes/hotload.h"

namespace hotshell::fuzz {
namespace {

// The code image every run loads: a scripted component whose hooks run what the program put in
// the hook globals, and a plain type.
constexpr const char* kImage = R"lua(
local module = ...
local Actor = module:Component("Fuzz.Actor", { count = "integer", label = {"string", "a"}, other = "Hotshell.Engine.GameObject" })
module:Type("Fuzz.Plain")
for _, hook in ipairs({"Awake", "OnEnable", "Start", "Update", "OnDisable", "OnDestroy"}) do
  Actor[hook] = function(self) local f = hooks[hook] if f then f(self) end end
end
)lua";

// Helpers the generated statements use: pools of objects and components (destroyed ones stay in
// them on purpose), and a pick that tolerates empty pools.
constexpr const char* kPrelude = R"lua(
E = Hotshell.Engine
P, C, R, hooks = {}, {}, {}, {}
function pick(t, i) local n = #t if n == 0 then return nil end return t[i % n + 1] end
function try(f, ...) return pcall(f, ...) end
)lua";

const char* const kComponentTypes[] = {"Fuzz.Actor", "Hotshell.UI.Text", "Hotshell.UI.Image", "Transform", "Fuzz.Plain", "No.Such"};

// Bodies for routines and hooks: what a wait predicate or a hook does to the engine.
const char* const kActions[] = {
    "self:StopAllCoroutines()",
    "self.gameObject:SetActive(false)",
    "E.Object.Destroy(self.gameObject)",
    "E.Object.DestroyImmediate(self.gameObject)",
    "E.Object.DestroyImmediate(self)",
    "self.gameObject:AddComponent('Fuzz.Actor')",
    "collectgarbage()",
    "self.other = pick(P, 1)",
    "self.transform:SetParent(nil)",
    "self.count = self.count + 1",
};

const char* const kMetatableAccess[] = {
    "getmetatable(X).__gc(X)",
    "getmetatable(X).__gc(1)",
    "getmetatable(X).__index(X, 'name')",
    "getmetatable(X).__newindex(X, 'name', {})",
    "getmetatable(X).__tostring(1)",
    "getmetatable(X)[1] = nil",
    "getmetatable(X).__index = nil",
    "setmetatable(X, {})",
    "setmetatable(X, nil)",
    "rawset(getmetatable(X) or {}, '__gc', print)",
    "debug and debug.setmetatable(X, nil)",
    "getmetatable(E.GameObject)[1] = X",
    "setmetatable(E.GameObject, {})",
    "setmetatable(_G, nil)",
    "getmetatable(Fuzz.Plain).__tostring(X)",
    "getmetatable(X).__eq(X, 1)",
};

const char* const kWrongArguments[] = {
    "X:SetActive('yes')",
    "X:SetActive()",
    "X.transform:SetParent(5)",
    "X.transform:SetParent(X)",
    "X:AddComponent(nil)",
    "X:AddComponent({})",
    "X:GetComponent(1.5)",
    "E.GameObject.Find({})",
    "E.GameObject.Create(X)",
    "X.name = {}",
    "X.layer = 1e300",
    "X.layer = -3",
    "X.transform.localPosition = 5",
    "X.transform:Translate(nil, nil)",
    "E.Object.Destroy(5)",
    "E.Object.Instantiate(X)",
    "E.Time.timeScale = 0/0",
    "E.Application.targetFrameRate = 2^63",
    "X:StartCoroutine(42)",
    "X:StartCoroutine(X)",
    "X.enabled = 'no'",
};

class Program {
 public:
  Program(const uint8_t* data, size_t size) : _data(data), _size(size) {}

  // Segments of Lua; the engine runs a frame after each.
  std::vector<std::string> Build() {
    std::vector<std::string> segments(1);
    while (_at < _size && segments.size() < 16) {
      const uint8_t op = Next();
      if (op % 20 == 19) {
        segments.emplace_back();
        continue;
      }
      segments.back() += "try(function() " + Statement(op % 20) + " end)\n";
    }
    return segments;
  }

 private:
  uint8_t Next() { return _at < _size ? _data[_at++] : 0; }
  std::string Arg() { return std::to_string(Next()); }
  std::string Object() { return "pick(P, " + Arg() + ")"; }
  std::string Component() { return "pick(C, " + Arg() + ")"; }
  std::string Any() {
    switch (Next() % 6) {
      case 0: return Object();
      case 1: return Component();
      case 2: return Object() + ".transform";
      case 3: return "pick(R, " + Arg() + ")";
      case 4: return "E.GameObject";
      default: return "Fuzz.Plain";
    }
  }
  template <size_t N>
  const char* Choose(const char* const (&table)[N]) { return table[Next() % N]; }
  static std::string With(std::string text, const std::string& x) {
    for (size_t at = text.find('X'); at != std::string::npos; at = text.find('X', at + x.size()))
      text.replace(at, 1, x);
    return text;
  }
  // A routine body: frames, seconds, or a wait predicate that acts on the engine.
  std::string RoutineBody() {
    std::string body;
    for (int steps = Next() % 4 + 1; steps > 0; --steps) {
      switch (Next() % 4) {
        case 0: body += "coroutine.yield() "; break;
        case 1: body += "coroutine.yield(" + std::to_string(Next() % 3) + " * 0.02) "; break;
        case 2: body += std::string("coroutine.yield(function() ") + Choose(kActions) + " return true end) "; break;
        default: body += std::string(Choose(kActions)) + " "; break;
      }
    }
    return body;
  }

  std::string Statement(uint8_t op) {
    switch (op) {
      case 0: return "P[#P + 1] = E.GameObject.Create('o" + Arg() + "')";
      case 1: return "E.Object.Destroy(" + Object() + ")";
      case 2: return "E.Object.DestroyImmediate(" + Any() + ")";
      case 3: return "C[#C + 1] = " + Object() + ":AddComponent('" + Choose(kComponentTypes) + "')";
      case 4: return "E.Object.Destroy(" + Component() + ")";
      case 5: return Object() + ":SetActive(" + (Next() % 2 ? "true" : "false") + ")";
      case 6: return Object() + ".transform:SetParent(" + (Next() % 4 ? Object() + ".transform" : "nil") + ")";
      case 7: {
        const std::string self = Component();
        return "local self = " + self + " R[#R + 1] = self:StartCoroutine(function() " + RoutineBody() + " end)";
      }
      case 8: return Component() + ":StopAllCoroutines()";
      case 9: return With(Choose(kMetatableAccess), Any());
      case 10: return "local co = coroutine.wrap(function() " + Statement(Next() % 19) + " coroutine.yield() " +
                      Statement(Next() % 19) + " end) co() R[#R + 1] = co";
      case 11: return "collectgarbage('step', " + Arg() + ")";
      case 12: return "collectgarbage()";
      case 13: return With(Choose(kWrongArguments), Any());
      case 14: {
        static const char* const hooks[] = {"Awake", "OnEnable", "Start", "Update", "OnDisable", "OnDestroy"};
        return std::string("hooks.") + Choose(hooks) + " = function(self) " + Choose(kActions) + " end";
      }
      case 15: return Component() + ".other = " + Object();
      case 16: return "pick(R, " + Arg() + ")()";
      case 17: return "E.Object.Instantiate(" + Object() + ")";
      default: return "hooks = {}";
    }
  }

  const uint8_t* _data;
  size_t _size;
  size_t _at = 0;
};

// The raw form: segments split at "--frame" lines.
std::vector<std::string> Segments(std::string_view source) {
  std::vector<std::string> out(1);
  size_t at = 0;
  while (at <= source.size() && out.size() < 16) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    const std::string_view line = source.substr(at, end - at);
    if (line == "--frame") out.emplace_back();
    else out.back().append(line).append("\n");
    at = end + 1;
  }
  return out;
}

}  // namespace
}  // namespace hotshell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hotshell;
  Engine& engine = fuzz::StartedEngine();
  hotload::Runtime& runtime = hotload::Runtime::Main();
  // Tight budgets: a program that spins costs the fuzzer little time. The heap cap is the app's
  // own mechanism, small so that an input breeding objects until the cap stays cheap to run.
  runtime.Limits({.loadSeconds = 0.2, .callSeconds = 0.05, .frameSeconds = 0.1, .heapBytes = int64_t{16} << 20});
  static const std::vector<std::string> images = [] {
    std::vector<std::string> out;
    for (const std::string& module : hotload::NativeModules()) out.push_back(hotload::MetadataImage(module));
    return out;
  }();
  for (const std::string& image : images)
    fuzz::Require(runtime.LoadMetadata(fuzz::View(image), hotload::Mode::Exact) == hotload::LoadResult::OK,
                  "every native module's metadata loads");
  runtime.LoadCodeImage(fuzz::View(std::string_view(fuzz::kImage)), "Fuzz.dll");
  runtime.Execute(fuzz::kPrelude, "prelude");

  const std::string_view text = fuzz::Text(data, size);
  const bool raw = text.substr(0, 6) == "--lua\n";
  const std::vector<std::string> segments = raw ? fuzz::Segments(text.substr(6)) : fuzz::Program(data, size).Build();
  int index = 0;
  for (const std::string& segment : segments) {
    try {
      if (segment.rfind("--image", 0) == 0) runtime.LoadCodeImage(fuzz::View(segment), "Hostile" + std::to_string(index) + ".dll");
      else runtime.Execute(segment, "fuzz" + std::to_string(index));
    } catch (const ScriptError&) {
    }
    ++index;
    engine.RunFrames(2);
  }
  // Everything goes, as at a full restart: the scenes (their OnDestroy hooks still run Lua), then
  // the runtime.
  SceneManager::UnloadAll();
  engine.RunFrames(1);
  runtime.Reset();
  return 0;
}
