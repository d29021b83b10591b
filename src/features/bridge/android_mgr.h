#pragma once
// AndroidMgr: the game's one outbound channel to the host activity. Every command is one call
// of the activity's "GetUnityMsg" with a code and a payload, which pass through unchanged;
// "CopyTextToClipboard" and "GetUUID" have host methods of their own. Answers come back through
// AndroidMsgReceive. Until the component has started, and for good if obtaining the activity
// failed (no host), every command is dropped without a word.
#include <functional>
#include <string>

#include "engine/component.h"
#include "runtimes/host_bridge.h"

// The host commands, each one call of GetUnityMsg with its code: TEXT(name, code) passes its
// one argument as the payload, FIXED(name, code, payload) takes none and sends its fixed payload.
#define HOTSHELL_HOST_COMMANDS(TEXT, FIXED)           \
  FIXED(LoginSdk, 1001, "callLoginSdk")           \
  FIXED(LogoutSdk, 1002, "callLogoutSdk")         \
  TEXT(SubmitInfoSdk, 1003)                       \
  TEXT(PaySdk, 1004)                              \
  TEXT(ShowRewardVideo, 1005)                     \
  FIXED(GetOSMsg, 1006, "callosmsg")              \
  FIXED(switchAccount, 1007, "")                  \
  FIXED(enterGameMain, 1008, "")                  \
  TEXT(shareLink, 1009)                           \
  TEXT(shareImg, 1010)                            \
  TEXT(platformEventReport, 1011)                 \
  FIXED(accountDelete, 1012, "")                  \
  FIXED(openAccountManage, 1013, "")              \
  FIXED(openFacebookService, 1014, "")            \
  FIXED(bindAccount, 1015, "")                    \
  TEXT(platformEventSetSuperPropertiesToTD, 1016) \
  TEXT(platformEventUserSetToTD, 1017)            \
  TEXT(LoadRewardVideo, 1018)                     \
  FIXED(showAIHelper, 1019, "")                   \
  FIXED(StoreReview, 1020, "")                    \
  TEXT(UserInvite, 1021)

namespace hotshell {

class AndroidMgr : public Behaviour {
 protected:
  static Ref<AndroidMgr> ms_instance;

 private:
  host::Class jc;   // the engine's Java player class
  host::Object jo;  // the host activity; empty until started, and while there is no host

 public:
  std::function<void(const std::string&)> uuidResult;  // the waiting identifier callback, if any

  // The live bridge: the cached one, else the first found in the loaded scenes (none if none).
  static AndroidMgr* Instance();
  // Destroys the live bridge's object at once, then instantiates "Prefab/AndroidMgr".
  static AndroidMgr* CreateInstance();

  // The generic command: logs "Unity2Android: <code> 内容: <json>", calls GetUnityMsg(code, json).
  // Errors of the host call reach the caller.
  void Send(int code, const std::string& json);

#define HOTSHELL_DECLARE_TEXT(name, code) void name(const std::string& payload);
#define HOTSHELL_DECLARE_FIXED(name, code, payload) void name();
  HOTSHELL_HOST_COMMANDS(HOTSHELL_DECLARE_TEXT, HOTSHELL_DECLARE_FIXED)
#undef HOTSHELL_DECLARE_TEXT
#undef HOTSHELL_DECLARE_FIXED

  void CopyTextToClipboard(const std::string& str);
  // Asks the host for the device identifier; res replaces any callback still waiting and is
  // called once when the answer arrives (through AndroidMsgReceive).
  void GetUUID(const std::string& str, std::function<void(const std::string&)> res);

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  // When the app quits: destroys the cached bridge and clears the cache. Subclasses may add to it.
  void OnApplicationQuit() override;

 private:
  void ObtainActivity();
  void ReleaseHandles();
};

}  // namespace hotshell
