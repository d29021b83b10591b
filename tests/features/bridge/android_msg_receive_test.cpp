/*
 * Checks how AndroidMsgReceive handles text sent by the host: it is split into a code and a
 * payload, cached, and handed to the subscriber in result. Most tests send through FromHost, which
 * queues a message and runs a frame, and then compare the receiver's cache, the fixture's
 * delivered list and its log. The remaining tests cover the identifier answers, the receiver's
 * lifetime across scene changes and quitting, and its use from Lua.
 */
#include <gtest/gtest.h>

#include "bridge_fixture.h"

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "runtimes/hotload.h"
#include "support/native_metadata.h"

namespace hotshell {
namespace {

using Messages = std::vector<AndroidMsgReceive::Message>;

class Receive : public testing::BridgeTest {
 protected:
  // Sends text the way the host does: queued, then delivered by name at the next frame.
  void FromHost(const std::string& operation, const std::string& text) {
    engine.QueueMessage("AndroidMsgReceive", operation, text);
    // The frame runs before FromHost returns, so a test can check the outcome straight after the
    // call.
    engine.RunFrames(1);
  }
};

// One input with its expected outcome. Only error lines are counted here, because the info line is
// expected for every input, good or bad.
struct MessageCase {
  std::string data;
  Messages cached;     // also what the subscriber receives
  size_t errorLines;
};

// The code is the text before the first '|' and must be a whole 32-bit number. For "12abc|x" that
// text is "12abc", so nothing is cached or delivered and one error line appears; "7|a|b" gives
// code 7 with payload "a", and the rest is dropped.
TEST_F(Receive, GeneralMessagesAreSplitCachedAndDelivered) {
  const std::vector<MessageCase> cases = {
      {"1001|ok", {{1001, "ok"}}, 0},
      {"1001|", {{1001, ""}}, 0},
      {"7|a|b", {{7, "a"}}, 0},                      // the payload ends at its own first '|'
      {"|x", {}, 1},                                  // no code
      {"1001", {}, 1},                                // no '|'
      {"abc|x", {}, 1},
      {"12abc|x", {}, 1},
      {"1.5|x", {}, 1},
      {"+-1|x", {}, 1},
      {" \t-42 \r\n|neg", {{-42, "neg"}}, 0},        // blanks around the code and one sign are fine
      {"+5|plus", {{5, "plus"}}, 0},
      {"4041031|{\"a\":1}", {{4041031, "{\"a\":1}"}}, 0},
      {"2147483647|max", {{2147483647, "max"}}, 0},
      {"-2147483648|min", {{-2147483647 - 1, "min"}}, 0},
      {"2147483648|x", {}, 1},                        // out of range
      {"99999999999999999999999|x", {}, 1},
      {"9001|不是设备号", {{9001, "不是设备号"}}, 0},  // any code passes through, also 9001
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.data);
    // The log and the delivered list belong to the fixture and outlast a pass, so each case starts
    // by emptying them.
    log.clear();
    delivered.clear();
    // The cache is compared with this case's message alone, so each pass relies on getting a
    // receiver whose cache is empty.
    AndroidMsgReceive* r = Receiver();
    FromHost("onMsgReceive", c.data);
    EXPECT_EQ(*r->cache, c.cached);
    EXPECT_EQ(delivered, c.cached);
    // The info line carries the raw text, even when it cannot be split.
    EXPECT_EQ(Logged(LogType::Log), (std::vector<std::string>{"Android2Unity: " + c.data}));
    EXPECT_EQ(Logged(LogType::Error).size(), c.errorLines);
  }
}

// Empty text is a case of its own: "1001", which also lacks a '|', costs an error line, while this
// input costs none.
TEST_F(Receive, TheEmptyMessageWritesOnlyItsInfoLine) {
  AndroidMsgReceive* r = Receiver();
  FromHost("onMsgReceive", "");
  EXPECT_TRUE(r->cache->empty());
  EXPECT_TRUE(delivered.empty());
  // Asserted, not just expected, because the lines below read the first entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].condition, "Android2Unity: ");
  EXPECT_EQ(log[0].type, LogType::Log);
}

TEST_F(Receive, AFailingSubscriberCostsOneErrorLineAndTheMessageStaysCached) {
  AndroidMsgReceive* r = AndroidMsgReceive::CreateInstance();
  // This subscriber throws for one code only, so the second message shows that an exception does
  // not stop later deliveries.
  r->result = [](int32_t code, const std::string&) {
    if (code == 1003) throw std::runtime_error("subscriber broke on 1003");
  };
  FromHost("onMsgReceive", "1003|paid");
  FromHost("onMsgReceive", "1001|ok");  // the receiver is ready for the next one
  EXPECT_EQ(*r->cache, (Messages{{1003, "paid"}, {1001, "ok"}}));
  // The exception's text arrives as an ordinary error line, and the check after it makes sure it
  // is not logged as an exception as well.
  EXPECT_EQ(Logged(LogType::Error), (std::vector<std::string>{"subscriber broke on 1003"}));
  EXPECT_TRUE(Logged(LogType::Exception).empty());
}

// Subscribing does not replay the cache: 2001 arrives before there is a subscriber and is only
// cached, while 2002 is both cached and delivered.
TEST_F(Receive, AMessageBeforeTheSubscriberIsCachedButNotDeliveredLater) {
  AndroidMsgReceive* r = AndroidMsgReceive::CreateInstance();
  FromHost("onMsgReceive", "2001|reward");
  r->result = [this](int32_t code, const std::string& payload) { delivered.emplace_back(code, payload); };
  FromHost("onMsgReceive", "2002|closed");
  EXPECT_EQ(delivered, (Messages{{2002, "closed"}}));
  EXPECT_EQ(*r->cache, (Messages{{2001, "reward"}, {2002, "closed"}}));
}

TEST_F(Receive, CleanCacheStartsANewListAndLeavesTheOldOneToItsHolders) {
  AndroidMsgReceive* r = Receiver();
  FromHost("onMsgReceive", "1001|a");
  // Holding the shared pointer keeps the first list alive. Were CleanCache to empty the list in
  // place, this one would lose 1001 and then show 1002.
  const std::shared_ptr<AndroidMsgReceive::Cache> old = r->cache;
  r->CleanCache();
  FromHost("onMsgReceive", "1002|b");
  EXPECT_EQ(*old, (Messages{{1001, "a"}}));
  EXPECT_EQ(*r->cache, (Messages{{1002, "b"}}));
}

// With no bridge, the identifier goes to the subscriber under code 9001 and skips the cache,
// unlike a general message "9001|...", which is cached.
TEST_F(Receive, DeviceIdentifierAnswersWithoutABridgeReachOnlyTheSubscriberUncached) {
  AndroidMsgReceive* r = Receiver();
  FromHost("GetUUID", "a1b2-c3");
  EXPECT_EQ(delivered, (Messages{{9001, "a1b2-c3"}}));
  EXPECT_TRUE(r->cache->empty());
  EXPECT_EQ(Logged(LogType::Log), (std::vector<std::string>{"Android2Unity GetUUID: a1b2-c3"}));
  r->result = nullptr;
  FromHost("GetUUID", "again");  // no subscriber: only the line
  // The single entry is the first answer, so the second one was dropped without an error.
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(Logged(LogType::Error).empty());
}

TEST_F(Receive, TheReceiverSurvivesSceneChangesAndIsFoundAgainByInstance) {
  WriteResource("Other.scene", R"({"objects": [{"id": 1, "name": "Other"}]})");
  AndroidMsgReceive* r = Receiver();
  // The Ref turns false once its component is destroyed, so it must be asserted before the raw
  // pointer is used again after the scene change.
  Ref<AndroidMsgReceive> ref(r);
  SceneManager::LoadScene("Other");
  ASSERT_TRUE(ref);
  EXPECT_EQ(AndroidMsgReceive::Instance(), r);
  FromHost("onMsgReceive", "1001|after");
  EXPECT_EQ(delivered, (Messages{{1001, "after"}}));
}

TEST_F(Receive, QuitDestroysTheComponentButNotItsObject) {
  AndroidMsgReceive* r = Receiver();
  Ref<AndroidMsgReceive> component(r);
  // Both references are taken before quitting, because the raw pointer cannot be used to reach the
  // object once the component is gone.
  Ref<GameObject> object(r->gameObject());
  engine.Quit();
  EXPECT_FALSE(component);
  EXPECT_TRUE(object);
  EXPECT_EQ(AndroidMsgReceive::Instance(), nullptr);
}

// The members game code uses, called from a code image's Lua.
TEST_F(Receive, GameCodeReadsTheCacheAndWaitsForTheIdentifier) {
  auto& lua = hotload::Runtime::Main();
  testing::LoadNativeMetadata();
  lua.Execute(R"(
    receiver = Hotshell.Bridge.AndroidMsgReceive.CreateInstance()
    mgr = Hotshell.Bridge.AndroidMgr.CreateInstance()
  )", "game");
  engine.RunFrames(1);  // the bridge starts
  // The first request finds no host and must not store its callback. The script then sets
  // uuidResult by hand, as if a request were waiting.
  lua.Execute(R"(
    mgr:GetUUID("who", function(id) answer = "no host: never called" end)
    assert(mgr.uuidResult == nil, "without a host activity nothing waits")
    mgr.uuidResult = function(id) answer = id end
  )", "game");
  AndroidMsgReceive* receiver = AndroidMsgReceive::Instance();
  // The handlers are called directly instead of being queued, so no frame has to run before the
  // checks.
  receiver->onMsgReceive("1001|logged in");
  receiver->onMsgReceive("2001|reward");
  receiver->GetUUID("device-7");
  EXPECT_EQ(lua.Execute("return answer", "game"), Value(std::string("device-7")));
  // The waiting callback is used once: after the answer the field is nil again.
  EXPECT_EQ(lua.Execute("return mgr.uuidResult == nil", "game"), Value(true));
  // Lua sees each cached entry as one text, code and payload joined by '|'. The count of 2 also
  // shows that the identifier was not cached.
  EXPECT_EQ(lua.Execute("local c = receiver.cache; return #c .. ' ' .. c[1] .. ' ' .. c[2]", "game"),
            Value(std::string("2 1001|logged in 2001|reward")));
}

}  // namespace
}  // namespace hotshell
