#pragma once
// An engine with the shipped bridge templates in its resources folder, and the host-bridge
// classes under test.
#include <fstream>
#include <sstream>

#include "features/bridge/android_mgr.h"
#include "features/bridge/android_msg_receive.h"
#include "support/engine_fixture.h"

namespace hotshell::testing {

class BridgeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* name : {"Prefab/AndroidMgr.prefab", "Prefab/AndroidMsgReceive.prefab"}) {
      std::ifstream in(std::string(HOTSHELL_SOURCE_RESOURCES) + "/" + name, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      WriteResource(name, text.str());
    }
  }

  // A receiver that records what its subscriber got.
  AndroidMsgReceive* Receiver() {
    AndroidMsgReceive* r = AndroidMsgReceive::CreateInstance();
    r->result = [this](int32_t code, const std::string& payload) { delivered.emplace_back(code, payload); };
    return r;
  }

  std::vector<AndroidMsgReceive::Message> delivered;
};

}  // namespace hotshell::testing
