// The host bridge's handles against a real JVM: strings both ways, errors from the Java side.
#include <gtest/gtest.h>

#include "runtimes/host_bridge.h"
#include "support/jvm_host.h"

namespace hotshell {
namespace {

using testing::DesktopHost;

class HostBridge : public ::testing::Test {
 protected:
  // The host has to be installed before the lookup, because the activity is read from a static
  // field that stays null without it.
  void SetUp() override {
    DesktopHost::Install();
    activity = host::Class(host::kPlayerClass).GetStaticObject(host::kCurrentActivityField);
    ASSERT_TRUE(activity);
    DesktopHost::SetAnswering(false);  // no engine runs here to take answers
  }
  host::Object activity;
};

TEST_F(HostBridge, StringsCrossUnchangedBothWays) {
  const std::vector<std::string> texts = {
      "",
      "plain ascii",
      "复制粘贴板  内容：全角",
      "outside the BMP: 🎮😀 𝄞",
      std::string("a\0b", 3),  // an embedded NUL is a character like any other
      "tab\tand\nnewline",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    activity.Call("CopyTextToClipboard", {t});
    // One entry holds the method name, a tab and the argument. Exactly one is expected per round,
    // so taking the calls must also empty the record.
    EXPECT_EQ(DesktopHost::TakeCalls(), (std::vector<std::string>{"CopyTextToClipboard\t" + t}));
  }
}

TEST_F(HostBridge, MalformedUtf8ArrivesAsReplacementCharacters) {
  activity.Call("CopyTextToClipboard", {std::string("ok\xff\xc3(\xed\xa0\x80!")});  // stray byte, cut pair, surrogate
  const std::vector<std::string> calls = DesktopHost::TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The byte ff gives one U+FFFD, and c3 gives another because the bracket after it cannot
  // continue the pair and is kept. How many replacements the surrogate's three bytes become is
  // left open, so just the final '!' is checked after them.
  EXPECT_EQ(calls[0].rfind("CopyTextToClipboard\tok\xef\xbf\xbd\xef\xbf\xbd(", 0), 0u) << calls[0];
  EXPECT_EQ(calls[0].back(), '!');
}

TEST_F(HostBridge, FailuresOfTheJavaSideComeBackAsErrors) {
  // Turns a call into its error text so that a call which wrongly succeeds shows up as a mismatch.
  // Exceptions other than host::Error pass through and fail the test.
  const auto error = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const host::Error& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(error([] { host::Class("org.hotshell.NoSuchClass"); }),
            "org.hotshell.NoSuchClass: java.lang.ClassNotFoundException: org.hotshell.NoSuchClass");
  EXPECT_EQ(error([] { host::Class(host::kPlayerClass).GetStaticObject("noSuchField"); }),
            "org.hotshell.engine.HotshellPlayer.noSuchField: java.lang.NoSuchFieldException: noSuchField");
  // The Java signature is built from the argument kinds, so a lone string looks for a (String)
  // overload, which the activity lacks.
  EXPECT_EQ(error([this] { activity.Call("GetUnityMsg", {std::string("wrong kinds")}); }),
            "GetUnityMsg: java.lang.NoSuchMethodError: Lorg/hotshell/host/DesktopHostActivity;.GetUnityMsg(Ljava/lang/String;)V");
  DesktopHost::FailNextCall("boom");
  EXPECT_EQ(error([this] { activity.Call("GetUUID", {9001, std::string("x")}); }),
            "GetUUID: java.lang.IllegalStateException: boom");
  activity.Call("GetUUID", {9001, std::string("y")});  // nothing is left pending on the Java side
}

TEST_F(HostBridge, ANullStaticFieldGivesAnEmptyHandle) {
  // SetUp installed the host, so it is removed again here. The class and field are still found,
  // and the null value must come back as an empty handle, not as an error.
  DesktopHost::Uninstall();
  EXPECT_FALSE(host::Class(host::kPlayerClass).GetStaticObject(host::kCurrentActivityField));
}

}  // namespace
}  // namespace hotshell
