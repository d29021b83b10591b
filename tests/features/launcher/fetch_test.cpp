#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/native_memory.h"
#include "features/launcher/launcher_fixture.h"
#include "runtimes/hotload.h"
#include "services/codec.h"
#include "services/fs.h"
#include "support/native_metadata.h"

#include <filesystem>

namespace hotshell::testing {
namespace {

class Fetch : public LauncherTest {};

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string LuaText(hotload::Runtime& lua, const std::string& source) {
  const Value v = lua.Execute(source, "game");
  const auto* text = std::get_if<std::string>(&v);
  return text ? *text : "<not text>";
}

// The old cached file is longer than the nine bytes of the new body, so leftovers of it would show
// at the end. The coroutine is asked to decompress, but hotUpdateData.isCompress is not set here,
// and the plain body arrives as served.
TEST_F(Fetch, HttpsGetRequestCachesTheBodyAndHandsItOn) {
  LoadDll* launcher = MakeLauncher();
  cdn.Put("HotUpdate/1_A.dll.bytes", "new image");
  fs::WriteAtomic(Cached("A.dll.bytes"), AsBytes("an older and longer cached image"));
  Outcome out;
  const std::string url = cdn.Url("HotUpdate/1_A.dll.bytes");
  launcher->StartCoroutine(launcher->HttpsGetRequest("A.dll.bytes", url, out.OnFile(), out.OnFailure(), true));
  ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
  EXPECT_EQ(out.successes, 1);
  EXPECT_EQ(out.fileName, "A.dll.bytes");
  EXPECT_EQ(out.bytes, AsBytes("new image"));
  EXPECT_EQ(ReadFile(Cached("A.dll.bytes")), "new image");  // rewritten, not appended
  EXPECT_EQ(Logged(), (std::vector<std::string>{"connectSuccess " + url}));
  EXPECT_EQ(TraceEvents("cache_write").size(), 1u);
}

TEST_F(Fetch, HttpsGetRequestFailuresLogOneLineAndWriteNothing) {
  LoadDll* launcher = MakeLauncher();
  fs::WriteAtomic(Cached("A.dll.bytes"), AsBytes("kept"));
  Outcome out;
  const std::string url = cdn.Url("HotUpdate/missing.bytes");
  launcher->StartCoroutine(launcher->HttpsGetRequest("A.dll.bytes", url, out.OnFile(), out.OnFailure(), true));
  ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
  EXPECT_EQ(out.failures, 1);
  EXPECT_TRUE(out.failureGotNull);
  // The status line and the URL are joined without a space between them, so the expected text is
  // built the same way.
  EXPECT_EQ(Logged(LogType::Error), (std::vector<std::string>{"connectError HTTP/1.1 404 Not Found" + url}));
  EXPECT_EQ(ReadFile(Cached("A.dll.bytes")), "kept");
}

TEST_F(Fetch, AStopInFlightGivesNoCallbackNoLineAndNoFile) {
  LoadDll* launcher = MakeLauncher();
  cdn.Put("slow.bytes", "late");
  cdn.SetFault("slow.bytes", Fault::Delay(std::chrono::milliseconds(300)));
  Outcome out;
  launcher->StartCoroutine(launcher->HttpsGetRequest("slow.bytes", cdn.Url("slow.bytes"), out.OnFile(), out.OnFailure(), false));
  // Two frames put the request in flight, while the 300 ms delay keeps its answer away.
  engine.RunFrames(2);
  EXPECT_EQ(http::Client::Main().InFlight(), 1u);
  launcher->StopAllCoroutines();
  EXPECT_EQ(http::Client::Main().InFlight(), 0u);  // the transfer is cancelled with its routine
  // The predicate is never true, so this runs to its limit of 40 and gives a late callback the
  // chance to appear.
  engine.RunUntil([] { return false; }, 40);
  EXPECT_EQ(out.calls(), 0);
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(Logged(LogType::Error).empty());
  EXPECT_FALSE(fs::Exists(Cached("slow.bytes")));
}

TEST_F(Fetch, DecompressionFollowsBothFlags) {
  LoadDll* launcher = MakeLauncher();
  const Bytes plain = AsBytes("metadata image bytes");
  const Bytes packed = codec::GzipDeflate(plain);
  cdn.Put("m.bytes", std::string(packed.begin(), packed.end()));
  // Inflating takes both the release's isCompress and the caller's useCompress; with only one of
  // them set the packed bytes are handed on as they came.
  struct Case {
    bool isCompress, useCompress;
    Bytes expected;
  } cases[] = {{true, true, plain}, {true, false, packed}, {false, true, packed}};
  for (const auto& c : cases) {
    launcher->hotUpdateData.isCompress = c.isCompress;
    Outcome out;
    launcher->StartCoroutine(launcher->HttpsGetRequest("m.bytes", cdn.Url("m.bytes"), out.OnFile(), out.OnFailure(), c.useCompress));
    ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
    EXPECT_EQ(out.bytes, c.expected) << c.isCompress << c.useCompress;
    EXPECT_EQ(fs::ReadAll(Cached("m.bytes")), packed);  // the cache holds what came over the wire
  }
}

// Every completed fetch ends in exactly one callback, also where nothing is there to hand on.
TEST_F(Fetch, EveryCompletionGivesExactlyOneCallback) {
  LoadDll* launcher = MakeLauncher();
  launcher->hotUpdateData.isCompress = true;
  cdn.Put("junk.bytes", "this is not gzip at all");
  cdn.Put("empty.bytes", "");
  cdn.Put("ok.bytes", "x");
  cdn.Put("stall.bytes", std::string(4096, 'x'));
  cdn.SetFault("stall.bytes", Fault::StallAfter(10));
  struct Case {
    const char* name;
    std::string flieName, path;
    bool useCompress;
    int successes, failures;
    const char* errorPart;
  } cases[] = {
      {"not gzip", "junk.bytes", "junk.bytes", true, 0, 1, "Decompress failed"},
      {"no body", "empty.bytes", "empty.bytes", true, 0, 1, "Decompress failed"},
      {"no body, kept", "empty2.bytes", "empty.bytes", false, 1, 0, nullptr},
      {"escaping name", "../outside.bytes", "ok.bytes", false, 0, 1, "leaves the writable data folder"},
      // The bytes are whole: a cache that cannot take them costs the copy, not the fetch.
      {"missing folder", "no/such/folder.bytes", "ok.bytes", false, 1, 0, "cannot write the cache file"},
      {"stalled", "stall.bytes", "stall.bytes", false, 0, 1, "connectError"},
  };
  for (const auto& c : cases) {
    log.clear();
    Outcome out;
    launcher->StartCoroutine(launcher->HttpsGetRequest(c.flieName, cdn.Url(c.path), out.OnFile(), out.OnFailure(), c.useCompress));
    ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 2000)) << c.name;
    engine.RunFrames(3);
    EXPECT_EQ(out.successes, c.successes) << c.name;
    EXPECT_EQ(out.failures, c.failures) << c.name;
    if (c.errorPart) {
      const auto errors = Logged(LogType::Error);
      ASSERT_EQ(errors.size(), 1u) << c.name;
      EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << c.name << ": " << errors[0];
    }
  }
  EXPECT_FALSE(fs::Exists(std::filesystem::path(data.path()).parent_path() / "outside.bytes"));
  EXPECT_EQ(ReadFile(Cached("empty2.bytes")), "");
}

// Both fetches run at once and may finish in either order, so texts and failures are gathered in
// separate lists and the wait counts their sum.
TEST_F(Fetch, HttpsGetRequestStringPassesTextOrTheFailureLine) {
  LoadDll* launcher = MakeLauncher();
  cdn.Put("t.json", "{\"a\":\"加载\"}");
  std::vector<std::string> got, failed;
  auto onText = [&](const std::string& t) { got.push_back(t); };
  auto onFail = [&](const std::string& t) { failed.push_back(t); };
  launcher->StartCoroutine(launcher->HttpsGetRequestString(cdn.Url("t.json"), onText, onFail));
  launcher->StartCoroutine(launcher->HttpsGetRequestString(cdn.Url("none.json"), onText, onFail));
  ASSERT_TRUE(engine.RunUntil([&] { return got.size() + failed.size() == 2; }, 500));
  EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":\"加载\"}"}));
  EXPECT_EQ(failed, (std::vector<std::string>{"connectError HTTP/1.1 404 Not Found" + cdn.Url("none.json")}));
  EXPECT_TRUE(log.empty());  // the text fetch logs nothing itself
  EXPECT_FALSE(fs::Exists(Cached("t.json")));
}

TEST_F(Fetch, ReadDllFromWebStartsTheDownloadOnTheLauncher) {
  LoadDll* launcher = MakeLauncher();
  cdn.Put("r.bytes", "r");
  Outcome out;
  launcher->ReadDllFromWeb("r.bytes", cdn.Url("r.bytes"), out.OnFile(), out.OnFailure(), false);
  // The coroutine is already registered when the call returns, before a frame has run.
  EXPECT_EQ(launcher->RunningCoroutines(), 1u);
  ASSERT_TRUE(engine.RunUntil([&] { return out.calls() > 0; }, 500));
  EXPECT_EQ(out.bytes, AsBytes("r"));
}

// Game code asks for texts through the launcher too, but only from the web: a local file of the
// device (here a "secret" beside the data folder) stays out of its reach whatever the spelling.
TEST_F(Fetch, GameCodeGetsWebUrlsOnly) {
  MakeLauncher();
  LoadNativeMetadata();
  TempDir elsewhere{"hotshell-device"};
  const std::string secret = elsewhere / "secret.txt";
  fs::WriteAtomic(secret, AsBytes("device secret"));
  cdn.Put("t.txt", "web text");
  struct Case {
    std::string url;
    std::string got;  // "text:..." or "fail:..."
  };
  const std::vector<Case> cases{
      {"file://" + secret, "fail:connectError Unsupported protocol"},
      {"FILE://" + secret, "fail:connectError Unsupported protocol"},
      {secret, "fail:connectError Unsupported protocol"},
      {"ftp://127.0.0.1/x", "fail:connectError Unsupported protocol"},
      {cdn.Url("t.txt"), "text:web text"},
  };
  auto& lua = hotload::Runtime::Main();
  lua.Execute("got = {}", "game");
  for (const Case& c : cases) {
    // The URL sits in a level-two long bracket, so Lua takes it without escapes. Whichever
    // callback runs stores its answer in the global table under the URL, which keeps the five
    // cases apart.
    lua.Execute(R"(
      local launcher = Hotshell.Launcher.LoadDll.Instance()
      local url = [==[)" + c.url + R"(]==]
      launcher:StartCoroutine(launcher:HttpsGetRequestString(url,
        function(text) got[url] = "text:" .. text end,
        function(failure) got[url] = "fail:" .. failure end))
    )", "game");
  }
  // The keys of got are strings, which Lua's length operator does not count, so the entries are
  // counted with pairs. The wait ends at five, one answer for each URL.
  ASSERT_TRUE(engine.RunUntil([&] { return lua.Execute("local n = 0 for _ in pairs(got) do n = n + 1 end return n", "game") ==
                                       Value(int64_t(cases.size())); }, 500));
  for (const Case& c : cases) {
    const std::string expected = c.got.starts_with("fail:") ? c.got + c.url : c.got;
    // The space after the first bracket matters: without it Lua would read [[ as the start of a
    // long string.
    EXPECT_EQ(lua.Execute("return got[ [==[" + c.url + "]==] ]", "game"), Value(expected)) << c.url;
  }
  EXPECT_EQ(Logged(LogType::Error).size(), 4u);  // each refusal says why
}

// Requests of game code hold their bodies natively until they end: at most 64 are in flight, and
// their bodies count against the scripts' native budget as they arrive.
TEST_F(Fetch, GameRequestsInFlightAreBoundedInNumberAndBytes) {
  MakeLauncher();
  LoadNativeMetadata();
  auto& lua = hotload::Runtime::Main();
  lua.Execute(R"(
    got = {}
    function request(url, key)
      local launcher = Hotshell.Launcher.LoadDll.Instance()
      launcher:StartCoroutine(launcher:HttpsGetRequestString(url,
        function(text) got[key] = "text:" .. #text end,
        function(failure) got[key] = "fail:" .. failure end))
    end)", "game");
  auto count = [&] { return std::get<int64_t>(lua.Execute("local n = 0 for _ in pairs(got) do n = n + 1 end return n", "game")); };

  cdn.Put("stalled.txt", "never all sent");
  cdn.SetFault("stalled.txt", Fault::StallAfter(0));
  for (int i = 1; i <= 65; ++i) lua.Execute("request('" + cdn.Url("stalled.txt") + "', " + std::to_string(i) + ")", "game");
  engine.RunFrames(2);
  ASSERT_EQ(count(), 1) << "only the 65th ends at once: " << LuaText(lua, "local s = '' for k, v in pairs(got) do s = s .. k .. '=' .. v .. '\\n' end return s");
  EXPECT_NE(LuaText(lua, "return got[65]").find("Too many requests in flight"), std::string::npos);
  LoadDll::Instance()->StopAllCoroutines();  // the stalled 64 go, and with them their places
  TestCdn other;  // the stalled answers hold every thread of the first
  other.Put("small.txt", "small");
  lua.Execute("got = {} request('" + other.Url("small.txt") + "', 'small')", "game");
  ASSERT_TRUE(engine.RunUntil([&] { return count() == 1; }, 500));
  EXPECT_EQ(LuaText(lua, "return got.small"), "text:5");

  // Twelve large bodies at once with 8 MiB of the budget free: each would fit alone, together
  // they pass it; those still arriving then fail, and what they held is given back.
  const int64_t budget = NativeMemory::Budget();
  NativeCharge held(NativeKind::Texts, budget - NativeMemory::Total() - (int64_t{8} << 20));
  other.Put("large.txt", std::string(size_t{4} << 20, 'b'));
  other.SetFault("large.txt", Fault::Trickle(64 << 10, std::chrono::milliseconds(5)));  // as over a network
  lua.Execute("got = {}", "game");
  for (int i = 1; i <= 12; ++i) lua.Execute("request('" + other.Url("large.txt") + "', " + std::to_string(i) + ")", "game");
  int64_t peak = 0;
  ASSERT_TRUE(engine.RunUntil([&] {
    peak = std::max(peak, NativeMemory::Total());
    return count() == 12;
  }, 3000));
  EXPECT_LE(peak, budget + (int64_t{4} << 20)) << "past it by one frame's arrivals at most";
  int refused = 0;
  for (int i = 1; i <= 12; ++i) {
    const std::string got = LuaText(lua, "return got[" + std::to_string(i) + "]");
    if (got == "text:" + std::to_string(4 << 20)) continue;
    ++refused;
    EXPECT_NE(got.find("connectError not enough memory"), std::string::npos) << got;
  }
  EXPECT_GE(refused, 1);
  EXPECT_EQ(NativeMemory::Held(NativeKind::RequestBodies), 0);
}

}  // namespace
}  // namespace hotshell::testing
