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

  void LoginSdk();                                                 // 1001 "callLoginSdk"
  void LogoutSdk();                                                // 1002 "callLogoutSdk"
  void SubmitInfoSdk(const std::string& json);                     // 1003
  void PaySdk(const std::string& json);                            // 1004
  void ShowRewardVideo(const std::string& json);                   // 1005
  void GetOSMsg();                                                 // 1006 "callosmsg"
  void switchAccount();                                            // 1007
  void enterGameMain();                                            // 1008
  void shareLink(const std::string& url);                          // 1009
  void shareImg(const std::string& url);                           // 1010
  void platformEventReport(const std::string& json);               // 1011
  void accountDelete();                                            // 1012
  void openAccountManage();                                        // 1013
  void openFacebookService();                                      // 1014
  void bindAccount();                                              // 1015
  void platformEventSetSuperPropertiesToTD(const std::string& json);  // 1016
  void platformEventUserSetToTD(const std::string& json);          // 1017
  void LoadRewardVideo(const std::string& json);                   // 1018
  void showAIHelper();                                             // 1019
  void StoreReview();                                              // 1020
  void UserInvite(const std::string& extraInfo);                   // 1021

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
