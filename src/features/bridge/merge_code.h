#pragma once
// The codes of inbound host messages. The receiver passes any integer through; of these it
// uses only deviceIMEI, the code of device-identifier answers (and of the outbound request).
#include <cstdint>

namespace hotshell {

enum class MergeCode : int32_t {
  // failures
  CODE_INIT_FAIL = 404101,
  CODE_NET_WORK_ERROR = 4041011,
  CODE_REGISTER_FAIL = 404102,
  CODE_LOGIN_FAIL = 404103,
  CODE_NO_LOGIN = 4041031,
  CODE_LOGIN_CANCEL = 4041032,
  CODE_HAS_LOGIN = 4041033,
  CODE_PAY_FAIL = 404104,
  CODE_PAY_CANCEL = 4041041,
  CODE_VERIFY_FAIL = 404105,
  CODE_LOGOUT_FAIL = 404106,
  CODE_REAL_NAME_FAIL = 404107,
  CODE_SUBMIT_FAIL = 404108,
  CODE_SWITCH_ACCOUNT_FAIL = 404109,
  CODE_REWARD_VIDEO_FAIL = 404110,
  CODE_SHARE_FAIL = 404111,
  CODE_OTHER_ERROR = 404000,
  // account and payment results
  onInitResult = 1000,
  onLoginResult = 1001,
  onLogout = 1002,
  onPayResult = 1003,
  onSubmitRoleInfoResult = 1004,
  onExitResult = 1005,
  onBindResult = 1006,
  // reward videos
  onRewarded = 2001,
  onClose = 2002,
  onError = 2003,
  initSuccess = 2004,
  initFailed = 2005,
  loadSuccess = 2006,
  loadFailed = 2007,
  onVideoStart = 2008,
  onVideoCompleted = 2009,
  onVideoClosed = 2010,
  onAdClick = 2011,
  onRewardVerify = 2012,
  // device and store
  osMsg = 3001,
  fbSuccess = 4001,
  fbCancel = 4002,
  fbError = 4003,
  exitonSuccess = 5001,
  exitonCancel = 5002,
  deviceIMEI = 9001,
};

}  // namespace hotshell
