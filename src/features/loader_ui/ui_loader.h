#pragma once
// UILoader: the loading screen of the boot scene. It is the boot sequence's progress sink
// (SetActive, RefreshProgress), shows the background cached by the previous run or else the
// animated background, and offers the game code a disconnect dialog, a locked status text and the
// notice text switch. Its widgets all come from the scene.
#include <functional>
#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/routine.h"
#include "engine/texture.h"
#include "engine/transform.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "services/bytes.h"

namespace hotshell {

class UILoader : public Behaviour {
 public:
  using BytesCallback = std::function<void(const Bytes* bytes)>;  // none on failure

  // [SECTION] Fields, in the order the scene knows them
  static Ref<UILoader> ms_instance;  // the live loading screen, cached by Instance

  bool isEnable = false;  // while false the display operations do nothing
  Ref<GameObject> root;   // the visible parts; SetActive shows and hides it
  Ref<Text> messContext;  // status text: stage text + "..."
  Ref<Text> progressText; // whole percent + "%"
  Ref<Slider> m_Slider;   // progress bar
  Ref<Button> ReConnectBtn;
  Ref<RectTransform> DisconnectRoot;  // the disconnect dialog
  Ref<RectTransform> DisconnectMask;  // input-blocking mask behind it
  Ref<RectTransform> BG;              // background area; the screen's own operations leave it be
  Ref<Text> DisconnectDes;            // dialog description, shown at start
  Ref<Text> DisconnectDesZHT;         // its traditional-Chinese variant, hidden at start
  Ref<Text> ReConnectBtnText;
  Ref<Text> DisconnectTitle;
  Ref<Text> AppMess;                   // notice text, scaled away by SetHealActive(false)
  std::function<void()> reconnectClickAction;  // what the reconnect button runs
  Ref<Image> logo;                     // hidden at start, shown by the boot's logo stage
  Ref<GameObject> SpineAnimation;      // the animated background, when one was made
  std::string lockTips;                // when not empty it replaces every stage text

  // [SECTION] Operations
  static UILoader* Instance();  // the cached loading screen, else an active one in the scenes

  void SetActive(bool visiable);
  void RefreshProgress(float progress, const std::string& content);
  float progressValue() const { return _progress; }
  void progressValue(float value);  // stores always; redraws only while enabled
  void SetSlider(bool active);
  void SetHealActive(bool active);
  void SetLockTips(const std::string& s);
  void Discconect(std::function<void()> _reconnectClickAction);
  void SetBlackBG(const std::shared_ptr<Sprite>& s);
  void CheckBlackBG(std::function<void(bool)> callback);
  // Reads a file of the writable data folder; exactly one callback runs unless stopped first.
  Routine LoadPersistentDataPathWWW(std::string path, BytesCallback succCall, BytesCallback failCall);

  // [SECTION] Hooks
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;
  void OnApplicationQuit() override;

 private:
  void RedrawProgress();
  void RefreshSpineAnimation();
  float _progress = 0;
};

}  // namespace hotshell
