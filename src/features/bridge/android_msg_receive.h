#pragma once
// AndroidMsgReceive: where the host's answers and events come in. The host addresses this
// component's scene object with one string per message: "onMsgReceive" takes general messages
// "<code>|<payload>", "GetUUID" the answer to the device-identifier request. General messages
// are logged, cached in arrival order and handed to the one subscriber.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/component.h"

namespace hotshell {

class AndroidMsgReceive : public Behaviour {
 protected:
  static Ref<AndroidMsgReceive> ms_instance;

 public:
  using Message = std::pair<int32_t, std::string>;  // (code, payload)
  using Cache = std::vector<Message>;

  // The subscriber, set by the game code; none by default.
  std::function<void(int32_t code, const std::string& payload)> result;
  // Every general message in arrival order, unbounded. Shared, so that a reference taken before
  // CleanCache keeps the messages it had; never none.
  std::shared_ptr<Cache> cache = std::make_shared<Cache>();

  static AndroidMsgReceive* Instance();
  static AndroidMsgReceive* CreateInstance();  // from "Prefab/AndroidMsgReceive"

  // Host operations, reached by these exact names.
  void onMsgReceive(const std::string& data);
  void GetUUID(const std::string& data);

  void CleanCache();  // starts a new, empty cache; the old list is left as it was

 protected:
  void Awake() override;
  void OnApplicationQuit() override;
};

}  // namespace hotshell
