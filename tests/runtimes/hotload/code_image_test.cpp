/*
 * Loads Lua source as code images and uses the result from C++. An image is a chunk that receives
 * its module as "..." and declares types through it; C++ then goes from image to type to method by
 * name and invokes the method with a target and arguments. A failure while loading arrives as
 * LoadError, one while a method or later script runs as ScriptError. The remaining tests cover
 * what an image may contain or reach, and what loading one again does to its types.
 */
#include "runtimes/hotload/fixture.h"

#include "engine/component.h"
#include "engine/game_object.h"

namespace hotshell::testing {
namespace {

using hotload::LoadError;

using CodeImageTest = HotloadTest;

const char* kPaths = R"lua(
local module = ...
local Paths = module:Type("Kiln.AssetBundleManager")
function Paths.GetAssetsBundleWebRequestSubPath(name) return "AssetBundles/Android/" .. name end
function Paths:Describe(suffix) return self.name .. suffix end
function Paths.Fail() error("no path today") end
function Paths._Hidden() return "hidden" end
)lua";

TEST_F(CodeImageTest, MethodsByReflectionWithTargetAndArguments) {
  LoadAllMetadata();
  const auto image = LoadCode(kPaths, "MainCode.dll");
  const hotload::CodeType* type = image->FindType("Kiln.AssetBundleManager");
  ASSERT_TRUE(type);
  EXPECT_EQ(image->TypeNames(), std::vector<std::string>{"Kiln.AssetBundleManager"});
  GameObject* launcher = GameObject::Create("LoadDll");

  const hotload::CodeMethod* path = type->FindMethod("GetAssetsBundleWebRequestSubPath");
  ASSERT_TRUE(path);
  // The launcher is still passed as the target below, but a method without self does not receive
  // it. Otherwise it would take the place of name, and "base.bundle" would be lost.
  EXPECT_FALSE(path->takesSelf());
  const Value bundle[] = {std::string("base.bundle")};
  EXPECT_EQ(path->Invoke(launcher, bundle), Value(std::string("AssetBundles/Android/base.bundle")));
  EXPECT_EQ(type->FindMethod("GetAssetsBundleWebRequestSubPath"), path) << "the same function is the same method";

  const Value suffix[] = {std::string("!")};
  EXPECT_EQ(type->FindMethod("Describe")->Invoke(launcher, suffix), Value(std::string("LoadDll!")))
      << "a method taking self gets the target";

  // A leading underscore keeps a function out of reflection, although the type's table does hold
  // it. Unknown names give null, not an exception.
  EXPECT_EQ(type->FindMethod("_Hidden"), nullptr);
  EXPECT_EQ(type->FindMethod("Missing"), nullptr);
  EXPECT_EQ(image->FindType("Kiln.Missing"), nullptr);

  // FAIL returns from the test, so it is reached only if Invoke comes back normally. The trace
  // travels apart from the message, which keeps what() to a single exact line.
  try {
    type->FindMethod("Fail")->Invoke(nullptr, {});
    FAIL() << "a failing method returned";
  } catch (const ScriptError& e) {
    EXPECT_EQ(std::string(e.what()), "MainCode.dll:6: no path today");
    EXPECT_NE(e.stackTrace().find("stack traceback:"), std::string::npos) << e.stackTrace();
  }
}

TEST_F(CodeImageTest, RejectedImagesSayWhyAndLeaveNoTypes) {
  struct Case {
    const char* what;
    std::string source;
    std::string message;  // the start of LoadError's text
    bool traceback;
  };
  const std::string head = "local module = ...\nmodule:Type('Kiln.Half')\n";
  // A syntax error stops the chunk before it runs, so it has no call stack to report; the others
  // fail while running and carry a traceback.
  const Case cases[] = {
      {"syntax error", "local x = = 1", "Bad.dll:1: unexpected symbol near '='", false},
      {"error while it runs", head + "error('not today')", "Bad.dll:3: not today", true},
      {"a native type's name", head + "module:Type('Hotshell.Engine.Transform')",
       "Bad.dll:3: Hotshell.Engine.Transform is a native type", true},
      {"no type name", head + "module:Type('Kiln..X')", "Bad.dll:3: \"Kiln..X\" is not a type name", true},
      {"defined twice", head + "module:Type('Kiln.Half')", "Bad.dll:3: Kiln.Half is defined twice in Bad.dll", true},
      {"a field of no kind", head + "module:Component('Kiln.C', { speed = 'fast' })",
       "Bad.dll:3: Kiln.C.speed: the kind is one of", true},
      {"a default of the wrong kind", head + "module:Component('Kiln.C', { speed = { 'number', 'fast' } })",
       "Bad.dll:3: Kiln.C.speed takes a number, not a string", true},
      {"a field hiding a member", head + "module:Component('Kiln.C', { enabled = 'boolean' })",
       "Bad.dll:3: Kiln.C.enabled would hide", true},
  };
  for (const Case& c : cases) {
    try {
      LoadCode(c.source, "Bad.dll");
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const LoadError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.what;
      EXPECT_EQ(e.stackTrace().find("stack traceback:") != std::string::npos, c.traceback) << c.what;
    }
    // The type must be gone from the native registry and from Lua alike. Even the Kiln table that
    // held it is removed, as the script sees nil.
    EXPECT_EQ(Registry::Main().Find(std::string("Kiln.Half")), nullptr) << c.what;
    EXPECT_EQ(Lua("return Kiln == nil"), Value(true)) << c.what;
  }
}

TEST_F(CodeImageTest, TypesAreDefinedOnlyWhileTheImageLoads) {
  // later is a global, so it outlives the chunk and keeps module captured. Calling it after the
  // load has ended is refused as a ScriptError, since no image is loading any more.
  LoadCode("local module = ...\nlater = function() module:Type('Kiln.Late') end");
  try {
    Lua("later()");
    FAIL() << "defined a type after loading";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("types are defined while their code image loads"), std::string::npos);
  }
}

TEST_F(CodeImageTest, PrecompiledChunksOnlyWhenAllowed) {
  // string.dump gives the binary form of a function. It is carried as a std::string, which keeps
  // its length even if there are zero bytes inside.
  const Value dumped = Lua("return string.dump(load('local module = ...; module:Type(\"Kiln.Compiled\")'))");
  const std::string bytes = std::get<std::string>(dumped);
  try {
    LoadCode(bytes, "Compiled.dll");
    FAIL() << "a precompiled chunk loaded by default";
  } catch (const LoadError& e) {
    EXPECT_EQ(std::string(e.what()), "Compiled.dll: precompiled chunks are not accepted by this runtime");
  }
  EXPECT_EQ(Lua("return load(string.dump(function() return 1 end)) == nil"), Value(true)) << "nor through load()";
  // The switch belongs to the runtime and applies to later loads: the same bytes refused above are
  // now accepted.
  runtime.AllowPrecompiled(true);
  EXPECT_TRUE(LoadCode(bytes, "Compiled.dll")->FindType("Kiln.Compiled"));
}

// A published chunk keeps its file and lines, so its errors read as the source's would; stripped,
// it is smaller and its errors name no place.
TEST_F(CodeImageTest, PrecompiledChunksKeepTheirSourceLinesUnlessStripped) {
  runtime.AllowPrecompiled(true);
  const std::string source = "local module = ...\nlocal T = module:Type('Kiln.Fails')\nfunction T.Go()\n  error('cold')\nend";
  const Bytes image = hotload::WithSourceName(View(source), "code/MainCode.lua");
  struct Case {
    bool strip;
    std::string error;
  };
  // Indexed by the strip flag: 0 holds the size with line information, 1 the size without.
  size_t sizes[2] = {};
  for (const Case& c : {Case{false, "MainCode.dll.bytes: code/MainCode.lua:4: cold"}, Case{true, "cold"}}) {
    const Bytes chunk = hotload::Runtime::Precompile(image, "MainCode.dll.bytes", c.strip);
    sizes[c.strip] = chunk.size();
    const auto loaded = runtime.LoadCodeImage(chunk, "MainCode.dll.bytes");
    try {
      loaded->FindType("Kiln.Fails")->FindMethod("Go")->Invoke(nullptr, {});
      FAIL() << "Go did not fail";
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.error.size()), c.error) << e.what();
    }
  }
  EXPECT_LT(sizes[1], sizes[0]);
}

TEST_F(CodeImageTest, CodeImagesGetTheLanguageNotTheMachine) {
  // Libraries are cut function by function: os and debug are still there, as the next check shows,
  // but not their members listed here.
  EXPECT_EQ(Lua("return io == nil and os.execute == nil and os.remove == nil and dofile == nil and loadfile == nil "
                "and require == nil and debug.getinfo == nil"),
            Value(true));
  EXPECT_EQ(Lua("return type(os.time()) == 'number' and type(debug.traceback()) == 'string'"), Value(true));
}

TEST_F(CodeImageTest, LoadingAnImageAgainRedefinesItsTypes) {
  // The percent sign marks the spot where replace puts the version, and it must stay the only one,
  // as only the first is substituted.
  const std::string source = "local module = ...\nlocal P = module:Type('Kiln.Paths')\nfunction P.Get() return '%' end";
  auto replace = [&](const char* version) {
    std::string s = source;
    s.replace(s.find('%'), 1, version);
    return s;
  };
  const auto first = LoadCode(replace("v1"), "Core.dll");
  const auto second = LoadCode(replace("v2"), "Core.dll");
  EXPECT_EQ(LuaText("return Kiln.Paths.Get()"), "v2");
  // Lua code looking up the global name gets v2, while C++ holding the first image still calls v1.
  // A caller that wants the new code has to fetch the type again from the new image.
  EXPECT_EQ(first->FindType("Kiln.Paths")->FindMethod("Get")->Invoke(nullptr, {}), Value(std::string("v1")))
      << "an old handle keeps its own definition";
  // The registry entry names the image by the name it was loaded under.
  const TypeInfo* registered = Registry::Main().Find(std::string("Kiln.Paths"));
  ASSERT_TRUE(registered);
  EXPECT_TRUE(registered->scripted);
  EXPECT_EQ(registered->module, "Core.dll");
}

}  // namespace
}  // namespace hotshell::testing
