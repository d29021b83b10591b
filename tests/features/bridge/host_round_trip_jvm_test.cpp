// The bridge against a real JVM and the desktop host activity: commands out, answers back,
// handles and references accounted for.
#include <gtest/gtest.h>

#include <thread>

#include "bridge_fixture.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "runtimes/host_bridge.h"
#include "support/jvm_host.h"

namespace hotshell {
namespace {

using testing::DesktopHost;
using Messages = std::vector<AndroidMsgReceive::Message>;
using Texts = std::vector<std::string>;

// Sends bridge commands to a desktop host activity in a real JVM and compares what the host
// recorded with what the bridge logged and delivered. Outgoing calls are synchronous, so they can
// be read from DesktopHost straight after the command, while answers wait in a queue until an
// engine frame hands them to the receiver. A bridge obtains its activity in its first frame, so
// tests create it, run a frame, act, read the calls, and run more frames before checking answers.
// Reading the recorded calls also empties the list, so each read covers only what came since the
// last one.
class Host : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    DesktopHost::Install();
  }

  // A bridge that has started, hence holds the activity.
  AndroidMgr* StartedBridge() {
    AndroidMgr* mgr = AndroidMgr::CreateInstance();
    engine.RunFrames(1);
    return mgr;
  }
};

// One row of the command table: the call to make, and the code and payload the host must receive
// for it.
struct Command {
  const char* name;
  std::function<void(AndroidMgr&)> send;
  int code;
  std::string payload;
};

TEST_F(Host, EveryNamedCommandIsOneGetUnityMsgWithItsCodeAndPayload) {
  // Chinese text in a key and a value makes the comparison fail if the payload loses or changes
  // characters on its way into Java.
  const std::string json = R"({"roleId":"r1","名字":"勇者"})";
  // The UserInvite row sends a four-byte emoji, which JNI's modified UTF-8 encodes differently
  // from standard UTF-8, and spells 日 as raw bytes on one side and as a literal on the other.
  const std::vector<Command> commands = {
      {"LoginSdk", [](AndroidMgr& m) { m.LoginSdk(); }, 1001, "callLoginSdk"},
      {"LogoutSdk", [](AndroidMgr& m) { m.LogoutSdk(); }, 1002, "callLogoutSdk"},
      {"SubmitInfoSdk", [&](AndroidMgr& m) { m.SubmitInfoSdk(json); }, 1003, json},
      {"PaySdk", [&](AndroidMgr& m) { m.PaySdk(json); }, 1004, json},
      {"ShowRewardVideo", [&](AndroidMgr& m) { m.ShowRewardVideo(json); }, 1005, json},
      {"GetOSMsg", [](AndroidMgr& m) { m.GetOSMsg(); }, 1006, "callosmsg"},
      {"switchAccount", [](AndroidMgr& m) { m.switchAccount(); }, 1007, ""},
      {"enterGameMain", [](AndroidMgr& m) { m.enterGameMain(); }, 1008, ""},
      {"shareLink", [](AndroidMgr& m) { m.shareLink("https://example.invalid/s?a=1|2"); }, 1009,
       "https://example.invalid/s?a=1|2"},
      {"shareImg", [](AndroidMgr& m) { m.shareImg("file:///sdcard/shot.png"); }, 1010, "file:///sdcard/shot.png"},
      {"platformEventReport", [&](AndroidMgr& m) { m.platformEventReport(json); }, 1011, json},
      {"accountDelete", [](AndroidMgr& m) { m.accountDelete(); }, 1012, ""},
      {"openAccountManage", [](AndroidMgr& m) { m.openAccountManage(); }, 1013, ""},
      {"openFacebookService", [](AndroidMgr& m) { m.openFacebookService(); }, 1014, ""},
      {"bindAccount", [](AndroidMgr& m) { m.bindAccount(); }, 1015, ""},
      {"platformEventSetSuperPropertiesToTD", [&](AndroidMgr& m) { m.platformEventSetSuperPropertiesToTD(json); },
       1016, json},
      {"platformEventUserSetToTD", [&](AndroidMgr& m) { m.platformEventUserSetToTD(json); }, 1017, json},
      {"LoadRewardVideo", [&](AndroidMgr& m) { m.LoadRewardVideo(json); }, 1018, json},
      {"showAIHelper", [](AndroidMgr& m) { m.showAIHelper(); }, 1019, ""},
      {"StoreReview", [](AndroidMgr& m) { m.StoreReview(); }, 1020, ""},
      {"UserInvite", [](AndroidMgr& m) { m.UserInvite("emoji 🎮 and \xe6\x97\xa5"); }, 1021, "emoji 🎮 and 日"},
  };
  AndroidMgr* mgr = StartedBridge();
  DesktopHost::SetAnswering(false);
  // Discards whatever the start of the bridge recorded, so the first command is compared against
  // its own call alone.
  DesktopHost::TakeCalls();
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    // Cleared for each command because the check below expects exactly one line; an empty payload
    // leaves that line ending in the space after the colon.
    log.clear();
    c.send(*mgr);
    EXPECT_EQ(DesktopHost::TakeCalls(), (Texts{"GetUnityMsg\t" + std::to_string(c.code) + "\t" + c.payload}));
    EXPECT_EQ(Logged(LogType::Log), (Texts{"Unity2Android: " + std::to_string(c.code) + " 内容: " + c.payload}));
  }
}

TEST_F(Host, SendAndTheClipboardWriteTheirLinesAndCallTheirHostMethods) {
  AndroidMgr* mgr = StartedBridge();
  log.clear();
  // 77 is not the code of a named command, and the bar must go out untouched, although in incoming
  // messages a bar separates the code from the text.
  mgr->Send(77, "raw|payload");
  mgr->bindAccount();
  mgr->CopyTextToClipboard("邀请码 XK-42");
  EXPECT_EQ(Logged(LogType::Log),
            (Texts{"Unity2Android: 77 内容: raw|payload", "Unity2Android: 1015 内容: ", "复制粘贴板  内容: 邀请码 XK-42"}));
  EXPECT_EQ(DesktopHost::TakeCalls(),
            (Texts{"GetUnityMsg\t77\traw|payload", "GetUnityMsg\t1015\t", "CopyTextToClipboard\t邀请码 XK-42"}));
}

TEST_F(Host, CommandsBeforeTheBridgeHasStartedAreDroppedSilently) {
  AndroidMgr* mgr = AndroidMgr::CreateInstance();
  bool called = false;
  // A lambda has a type of its own, so asking the std::function for a target of that type later
  // proves that this very callable is still stored.
  const auto earlier = [](const std::string&) {};
  mgr->uuidResult = earlier;
  mgr->LoginSdk();
  mgr->CopyTextToClipboard("x");
  // The request is refused before the callback is stored, so it must not displace the one already
  // there.
  mgr->GetUUID("early", [&](const std::string&) { called = true; });
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(DesktopHost::TakeCalls().empty());
  ASSERT_TRUE(mgr->uuidResult);
  EXPECT_NE(mgr->uuidResult.target<decltype(earlier)>(), nullptr);  // still the earlier one
  // The first frame starts the bridge. Had the early request been kept and sent then, the second
  // frame would have brought its answer.
  engine.RunFrames(2);
  EXPECT_FALSE(called);
  mgr->LoginSdk();  // started now
  EXPECT_EQ(DesktopHost::TakeCalls().size(), 1u);
}

TEST_F(Host, TheDeviceIdentifierComesBackToTheLatestRequestOnlyOnce) {
  AndroidMgr* mgr = StartedBridge();
  Receiver();
  Texts first, second;
  // There is one slot for a pending callback. The second request overwrites the first, the first
  // answer uses up the slot, and the second answer finds it empty: two calls to the host, but one
  // id in second and none in first.
  mgr->GetUUID("a", [&](const std::string& id) { first.push_back(id); });
  mgr->GetUUID("b", [&](const std::string& id) { second.push_back(id); });
  EXPECT_EQ(DesktopHost::TakeCalls(), (Texts{"GetUUID\t9001\ta", "GetUUID\t9001\tb"}));
  EXPECT_TRUE(log.empty());  // the request itself writes nothing
  engine.RunFrames(2);       // both answers arrive in the next frame
  const std::string id = DesktopHost::DeviceId();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (Texts{id}));
  EXPECT_FALSE(mgr->uuidResult);
  EXPECT_EQ(delivered, (Messages{{9001, id}, {9001, id}}));  // the subscriber hears every answer
  // Identifier answers go to the subscriber without entering the cache, unlike the messages that
  // arrive through onMsgReceive.
  EXPECT_TRUE(AndroidMsgReceive::Instance()->cache->empty());
  EXPECT_EQ(CountLogged("Android2Unity GetUUID: " + id), 2u);
}

TEST_F(Host, AnAnswerWithNoRequestPendingReachesOnlyTheSubscriber) {
  AndroidMgr* mgr = StartedBridge();
  Receiver();
  DesktopHost::SetAnswering(false);
  Texts got;
  mgr->GetUUID("", [&](const std::string& id) { got.push_back(id); });
  // Two answers for one request: late-1 takes the pending callback, and late-2 finds none but is
  // still delivered to the subscriber.
  DesktopHost::SendFromJavaThread("AndroidMsgReceive", "GetUUID", {"late-1", "late-2"});
  engine.RunFrames(1);
  EXPECT_EQ(got, (Texts{"late-1"}));
  EXPECT_EQ(delivered, (Messages{{9001, "late-1"}, {9001, "late-2"}}));
}

TEST_F(Host, ACallbackMayAskAgainFromInsideItsAnswer) {
  AndroidMgr* mgr = StartedBridge();
  Receiver();
  Texts got;
  // The slot has to be emptied before the callback runs; emptying it afterwards would wipe the
  // request made here, and got would stop at one. The lambda captures itself by reference, so it
  // needs a named std::function that outlives the frames.
  std::function<void(const std::string&)> again = [&](const std::string& id) {
    got.push_back(id);
    if (got.size() < 3) mgr->GetUUID("again", again);
  };
  mgr->GetUUID("first", again);
  // Three rounds take a frame each; the fourth frame would expose an answer too many.
  engine.RunFrames(4);
  EXPECT_EQ(got.size(), 3u);
  EXPECT_FALSE(mgr->uuidResult);
}

TEST_F(Host, LoginAndPaymentComeBackAsResultsOfTheDesktopHost) {
  AndroidMgr* mgr = StartedBridge();
  AndroidMsgReceive* r = Receiver();
  mgr->LoginSdk();
  mgr->PaySdk(R"({"productId":"gems_60"})");
  EXPECT_TRUE(delivered.empty());  // answers wait for the next frame
  engine.RunFrames(1);
  ASSERT_EQ(delivered.size(), 2u);
  // Result codes are numbered apart from command codes: login is 1001 both ways, but payment goes
  // out as 1004 and comes back as 1003.
  EXPECT_EQ(delivered[0].first, 1001);  // onLoginResult
  EXPECT_NE(delivered[0].second.find("\"status\":\"ok\""), std::string::npos);
  EXPECT_EQ(delivered[1].first, 1003);  // onPayResult
  EXPECT_NE(delivered[1].second.find("\"status\":\"paid\""), std::string::npos);
  EXPECT_EQ(*r->cache, delivered);
}

TEST_F(Host, AHostErrorReachesTheCallerAndTheBridgeStaysUsable) {
  AndroidMgr* mgr = StartedBridge();
  // The failure applies to one call only. The failed PaySdk is still recorded by the host, and the
  // LoginSdk after it gets through, which requires that no Java exception is left pending.
  DesktopHost::FailNextCall("payment service is down");
  try {
    mgr->PaySdk("{}");
    FAIL() << "no error";
  } catch (const host::Error& e) {
    EXPECT_EQ(std::string(e.what()), "GetUnityMsg: java.lang.IllegalStateException: payment service is down");
  }
  mgr->LoginSdk();
  EXPECT_EQ(DesktopHost::TakeCalls(), (Texts{"GetUnityMsg\t1004\t{}", "GetUnityMsg\t1001\tcallLoginSdk"}));
}

TEST_F(Host, WithoutACurrentActivityCommandsAreDroppedWithoutALine) {
  // Must come before the bridge starts, because the activity is fetched in the first frame. The
  // JVM is still running here, so unlike the case with no JVM the start logs no error.
  DesktopHost::Uninstall();
  AndroidMgr* mgr = StartedBridge();
  mgr->LoginSdk();
  mgr->CopyTextToClipboard("x");
  EXPECT_TRUE(log.empty());
}

TEST_F(Host, ReplacingOrQuittingABridgeReleasesItsHandlesAtOnce) {
  // Counts are compared with this baseline, not with zero. They go up by 2 on start, back on
  // replacement, up by 2 when the new bridge starts, and back on quit.
  const int64_t before = testing::CountJniReferences().bridgeGlobals;
  AndroidMgr* first = StartedBridge();
  EXPECT_EQ(testing::CountJniReferences().bridgeGlobals, before + 2);  // the player class and the activity
  // A Ref turns false once its object is destroyed, so it can be tested where the raw pointer
  // would dangle.
  Ref<GameObject> firstObject(first->gameObject());
  AndroidMgr* second = AndroidMgr::CreateInstance();
  EXPECT_FALSE(firstObject);
  EXPECT_EQ(testing::CountJniReferences().bridgeGlobals, before);  // the new one has not started yet
  engine.RunFrames(1);
  EXPECT_EQ(testing::CountJniReferences().bridgeGlobals, before + 2);

  Ref<AndroidMgr> component(second);
  Ref<GameObject> object(second->gameObject());
  engine.Quit();
  EXPECT_FALSE(component);
  EXPECT_TRUE(object);  // the quit step destroys the component only
  EXPECT_EQ(testing::CountJniReferences().bridgeGlobals, before);
  EXPECT_EQ(AndroidMgr::Instance(), nullptr);
}

TEST_F(Host, MessagesFromAJavaThreadArriveOnTheMainThreadInOrder) {
  const std::thread::id mainThread = std::this_thread::get_id();
  AndroidMsgReceive* r = AndroidMsgReceive::CreateInstance();
  bool allOnMain = true;
  r->result = [&](int32_t, const std::string&) { allOnMain = allOnMain && std::this_thread::get_id() == mainThread; };
  Texts texts;
  Messages expected;
  for (int i = 0; i < 2000; ++i) {
    // The part before the bar becomes the code and the rest the text: for i = 100, "100|n100😀"
    // must arrive as 100 and "n100😀".
    texts.push_back(std::to_string(i) + "|n" + std::to_string(i) + (i % 100 == 0 ? "😀" : ""));
    expected.emplace_back(i, "n" + std::to_string(i) + (i % 100 == 0 ? "😀" : ""));
  }
  DesktopHost::StartSender("AndroidMsgReceive", "onMsgReceive", texts);
  engine.RunFrames(20);  // frames run while the sender is still queueing
  DesktopHost::JoinSender();
  // Takes in whatever the sender queued after the last of the 20 frames; joining first guarantees
  // that nothing more is coming.
  engine.RunFrames(1);
  EXPECT_EQ(*r->cache, expected);
  EXPECT_TRUE(allOnMain);
}

TEST_F(Host, HundredThousandCallsLeaveNoLocalReferencesBehind) {
  AndroidMgr* mgr = StartedBridge();
  Receiver();
  // Without this, 25000 identifier requests would each queue an answer.
  DesktopHost::SetAnswering(false);
  // Taken after the start, so references the bridge keeps from then on do not count. Local
  // references made by native code outside a Java call are not freed by themselves, so each of the
  // 4 × 25000 calls has to release its own.
  const int64_t before = testing::CountJniReferences().mainThreadLocals;
  for (int i = 0; i < 25000; ++i) {
    mgr->Send(i, "payload");
    mgr->CopyTextToClipboard("clip");
    mgr->GetUUID("id", nullptr);
    mgr->StoreReview();
  }
  DesktopHost::TakeCalls();
  EXPECT_EQ(testing::CountJniReferences().mainThreadLocals, before);
}

}  // namespace
}  // namespace hotshell
