/*
 * Exercises the real loading screen by activating it, calling its public operations and comparing
 * widgets, log entries and coroutine counts. What lies in the settings store and data folder when
 * Boot runs decides whether the cached image or the animated background appears, so tests of that
 * choice prepare storage first. File reads run as coroutines and answer in a later frame, so a
 * test waits with FinishReads before looking at the result. The log gathers entries from boot
 * onwards, and tests that need an exact count for a later step clear it first.
 */
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "features/loader_ui/ui_loader.h"

#include <gtest/gtest.h>

#include "loader_fixture.h"
#include "runtimes/hotload.h"
#include "support/native_metadata.h"
#include "services/fs.h"
#include "services/http.h"
#include "support/images.h"

namespace hotshell {
namespace {

using testing::AsText;
using testing::EncodePng;

// The screen logs this text with the full file path appended when it picks a cached background.
// UILoaderCached compares the joined text exactly, so even the full-width colon has to match.
const std::string kCachedLine = "缓存persistentDataPath中加载 background：";

// Adds nothing to LoaderTest but a suite name. The parameterised suites derive from LoaderTest on
// their own, because GoogleTest wants one fixture class per suite.
class UILoaderTest : public testing::LoaderTest {};

TEST_F(UILoaderTest, FirstActivationSetsUpTheScreen) {
  UILoader* loader = Boot();
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->isEnable);
  EXPECT_EQ(loader->ReConnectBtnText->text(), "重新连接");
  EXPECT_EQ(loader->DisconnectTitle->text(), "无法链接网络");
  // Of the two description objects, the first activation leaves exactly one switched on.
  EXPECT_TRUE(loader->DisconnectDes->gameObject()->activeSelf());
  EXPECT_FALSE(loader->DisconnectDesZHT->gameObject()->activeSelf());
  EXPECT_TRUE(loader->AppMess->gameObject()->activeSelf());
  EXPECT_FALSE(loader->logo->gameObject()->activeSelf());
  EXPECT_FALSE(loader->DisconnectRoot->gameObject()->activeSelf());
  EXPECT_FALSE(loader->DisconnectMask->gameObject()->activeSelf());
  EXPECT_TRUE(loader->gameObject()->scene()->isSurvivors());
  EXPECT_TRUE(Logged(LogType::Error).empty());
  EXPECT_TRUE(Logged(LogType::Exception).empty());
}

// What the settings store and the writable data folder hold at start when no background shows.
enum class Stored { Nothing, NameWithoutFile, NameOfAFileOutsideTheFolder };
// One starting state that must end in the animated background.
struct NothingCached {
  // Becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char* what;
  Stored stored;
  // Exact number of error entries in the log once the whole test has run, boot included. A name
  // without a file counts as an ordinary miss and logs none; a name that leaves the folder logs
  // one.
  size_t errors;
};

class UILoaderNothingCached : public testing::LoaderTest, public ::testing::WithParamInterface<NothingCached> {};

TEST_P(UILoaderNothingCached, TheAnimatedBackgroundPlaysIdle2OnceThenLoopsTheDefault) {
  // Storage is filled before Boot because the choice of background falls during the first
  // activation.
  const NothingCached& c = GetParam();
  if (c.stored == Stored::NameWithoutFile) Settings::Main().SetString("aotbgpath", "bg_1.png");
  if (c.stored == Stored::NameOfAFileOutsideTheFolder) {
    // The name comes from the downloaded configuration; this one climbs into a sibling folder
    // where an image does exist.
    resources.Write("bg_1.png", AsText(EncodePng(2, 2, [](int, int) { return Color::Red(); })));
    // Uses the folder's real last path component, as a test folder's name is not fixed. With
    // resources in /tmp/res and data in /tmp/data, the stored name is ../res/bg_1.png, which leads
    // from the data folder to the existing image.
    const std::string sibling = std::filesystem::path(resources.path()).filename().string();
    Settings::Main().SetString("aotbgpath", "../" + sibling + "/bg_1.png");
  }
  UILoader* loader = Boot();
  // No attempt at a cached file may be announced, not even for the refused name.
  EXPECT_EQ(CountLogged(kCachedLine), 0u);
  ASSERT_TRUE(loader->SpineAnimation);
  Transform* animation = loader->SpineAnimation->transform();
  EXPECT_EQ(animation->parent(), loader->transform());
  // Index 1 places the animation directly after BlackBG at index 0 and ahead of the screen's other
  // children.
  EXPECT_EQ(animation->GetSiblingIndex(), 1);
  EXPECT_EQ(loader->transform()->GetChild(0)->gameObject()->name(), "BlackBG");
  EXPECT_EQ(dynamic_cast<RectTransform*>(animation)->anchoredPosition(), (Vector2{0, 0}));
  EXPECT_EQ(animation->localScale(), (Vector3{1, 1, 1}));

  skeletal::AnimationState* state = AnimationOf(loader);
  // Holding the shared pointer keeps the first entry alive, so its successor cannot land at the
  // same address and the comparison below reliably detects the change. The 0.4 second clip needs
  // about 24 frames at 60 fps, well inside the limit of 120.
  auto first = state->Current(0);
  EXPECT_EQ(first->animation().name, "idle2");
  EXPECT_FALSE(first->loop());
  ASSERT_TRUE(engine.RunUntil([&] { return state->Current(0) != first; }, 120));
  EXPECT_EQ(state->Current(0)->animation().name, "idle");
  EXPECT_TRUE(state->Current(0)->loop());
  // Counted last, so errors raised while the animation was running are included too.
  EXPECT_EQ(Logged(LogType::Error).size(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UILoaderNothingCached,
    ::testing::Values(NothingCached{"NoStoredName", Stored::Nothing, 0},
                      NothingCached{"StoredNameWithoutFile", Stored::NameWithoutFile, 0},
                      NothingCached{"NameOutsideTheFolder", Stored::NameOfAFileOutsideTheFolder, 1}),
    [](const auto& info) { return std::string(info.param.what); });

// A background cached by an earlier run: real settings store, real file.
struct Cached {
  // Test name suffix, under the same naming limits as in NothingCached.
  const char* what;
  // Written to bg_1.png as they are, so the content need not be an image despite the extension.
  Bytes bytes;
  // Size expected of the shown texture, which for undecodable bytes is not the size of any image.
  int width, height;
};

class UILoaderCached : public testing::LoaderTest, public ::testing::WithParamInterface<Cached> {};

TEST_P(UILoaderCached, IsShownInsteadOfTheAnimation) {
  const Cached& c = GetParam();
  const std::string path = CacheBackground("bg_1.png", AsText(c.bytes));
  UILoader* loader = Boot();
  // Boot runs a single frame, and the sprite is set only when the read has finished.
  ASSERT_TRUE(FinishReads(loader));
  // A cached background takes the animation's place, so the screen holds no reference to one.
  EXPECT_FALSE(loader->SpineAnimation);
  const std::shared_ptr<Sprite>& sprite = BlackBG(loader)->sprite();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->texture()->width(), c.width);
  EXPECT_EQ(sprite->texture()->height(), c.height);
  // The sprite has to cover the whole texture from the origin. The PNG is 3 by 5 and not square,
  // so swapped width and height would show up here.
  EXPECT_EQ(sprite->rect(), (Rect{0, 0, static_cast<float>(c.width), static_cast<float>(c.height)}));
  EXPECT_EQ(sprite->pivot(), (Vector2{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(sprite->pixelsPerUnit(), Sprite::kDefaultPixelsPerUnit);
  // This is the complete log of the test in order: the announcement with the path, then the path
  // alone. An additional entry of whatever level would fail the comparison.
  EXPECT_EQ(Logged(), (std::vector<std::string>{kCachedLine + path, path}));
  EXPECT_TRUE(Logged(LogType::Error).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UILoaderCached,
    ::testing::Values(Cached{"Png", EncodePng(3, 5, [](int, int) { return Color::Red(); }), 3, 5},
                      // The decode result is ignored: the blank texture of the first size counts as shown.
                      Cached{"NotAnImage", Bytes{'n', 'o', 'p', 'e'}, 946, 2048}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(UILoaderTest, CheckBlackBGReportsToItsCallback) {
  UILoader* loader = Boot();
  // Keeps the answers in order of arrival, which tells an immediate answer from a later one.
  std::vector<bool> answers;
  auto record = [&](bool shown) { answers.push_back(shown); };
  // With no name stored, the answer false comes before the call returns; no frame has to run for
  // it.
  loader->CheckBlackBG(record);  // nothing stored
  CacheBackground("bg_2.png", AsText(EncodePng(2, 2, [](int, int) { return Color::Green(); })));
  // The name was stored after boot, so this also shows that the settings are consulted on each
  // check and not remembered from activation.
  loader->CheckBlackBG(record);
  EXPECT_EQ(answers, (std::vector<bool>{false}));  // the read answers later
  ASSERT_TRUE(FinishReads(loader));
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_EQ(BlackBG(loader)->sprite()->texture()->width(), 2);

  // A file that cannot be read: the read logs the platform's error alone, then answers false.
  loader->StartCoroutine(loader->LoadPersistentDataPathWWW(data / "gone.png", nullptr, [&](const Bytes* bytes) {
    // This is the failure callback, which receives a null pointer, so false is recorded. The
    // success callback is null and is not needed on this route.
    answers.push_back(bytes != nullptr);
  }));
  ASSERT_TRUE(FinishReads(loader));
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
  ASSERT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_FALSE(Logged(LogType::Error)[0].empty());
  EXPECT_EQ(Logged().back(), data / "gone.png");
  loader->CheckBlackBG(nullptr);  // no callback, no trouble
}

// Game code names the file: a path that leaves the writable data folder is refused like a
// failed read, even when the file it names exists; one that stays inside is read normalised.
TEST_F(UILoaderTest, PersistentReadsStayInsideTheWritableDataFolder) {
  UILoader* loader = Boot();
  testing::TempDir outside{"hotshell-outside"};
  outside.Write("secret.bin", "secret");
  data.Write("inside.bin", "inside");
  // Takes the last component of the temporary folder's path, which lets the cases below reach it
  // by climbing one level up from the data folder.
  const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
  struct Case {
    std::string path, read;  // read: the bytes handed on, "<failed>" for the failure callback
  };
  // In the third case sub and the first .. cancel out, and the second .. leaves the folder. The
  // -evil path shares its leading characters with the data folder, so a bare text prefix check
  // would accept it. The folder's own path is refused because it names no file. The last case
  // reduces to inside.bin, although the test creates no sub folder.
  const Case cases[] = {
      {outside / "secret.bin", "<failed>"},
      {data / ("../" + outsideName + "/secret.bin"), "<failed>"},
      {data / ("sub/../../" + outsideName + "/secret.bin"), "<failed>"},
      {data.path() + "-evil/secret.bin", "<failed>"},
      {data.path(), "<failed>"},
      {data / "./sub/../inside.bin", "inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case expects its own error count, so entries from boot and from earlier cases have to
    // go.
    log.clear();
    // Starts empty, which matches neither expectation, so a read that calls neither callback fails
    // the case.
    std::string read;
    loader->StartCoroutine(loader->LoadPersistentDataPathWWW(
        c.path, [&](const Bytes* bytes) { read.assign(bytes->begin(), bytes->end()); },
        [&](const Bytes* bytes) { read = bytes ? "<bytes on failure>" : "<failed>"; }));
    // The callbacks write to a variable local to this iteration, so the read has to end before the
    // next one begins.
    ASSERT_TRUE(FinishReads(loader));
    EXPECT_EQ(read, c.read);
    const std::vector<std::string> errors = Logged(LogType::Error);
    if (c.read == "<failed>") {
      ASSERT_EQ(errors.size(), 1u);
      // The message quotes the path as the caller gave it, before normalisation.
      EXPECT_EQ(errors[0], "LoadPersistentDataPathWWW: " + c.path + " is no file inside the writable data folder");
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
}

TEST_F(UILoaderTest, DisablingStopsABackgroundReadInFlight) {
  UILoader* loader = Boot();
  // Stored only after Boot, so activation took the animation route and the check below starts the
  // one coroutine that is counted.
  CacheBackground("bg_1.png", AsText(EncodePng(2, 2, [](int, int) { return Color::Red(); })));
  int answers = 0;
  loader->CheckBlackBG([&](bool) { ++answers; });
  ASSERT_EQ(loader->RunningCoroutines(), 1u);
  loader->SetActive(false);
  EXPECT_EQ(loader->RunningCoroutines(), 0u);
  // Gives a read that survived the disabling enough frames to deliver its answer and be noticed.
  engine.RunFrames(10);
  EXPECT_EQ(answers, 0);
  // Still null, as boot set no sprite and the stopped read must not set one later.
  EXPECT_EQ(BlackBG(loader)->sprite(), nullptr);
  EXPECT_EQ(http::Client::Main().InFlight(), 0u);  // the request was cancelled with the routine
}

TEST_F(UILoaderTest, RefreshProgressShowsPercentBarAndStatusText) {
  UILoader* loader = Boot();
  // Percentages are cut, not rounded: 0.999 gives 99.9 and shows 99%. The float 0.57f lies
  // slightly below 0.57, so cutting a double precision product of 56.9999993 would show 56%, while
  // the single precision product rounds to 57 first. The values also fall from 1.0 to 0.5 and end
  // at 0, since progress may go backwards.
  const struct {
    float progress;
    const char* percent;
  } cases[] = {{0.25f, "25%"}, {0.999f, "99%"}, {1.0f, "100%"}, {0.5f, "50%"}, {0.57f, "57%"}, {0, "0%"}};
  for (const auto& c : cases) {
    loader->RefreshProgress(c.progress, "加载配置");
    EXPECT_EQ(loader->progressText->text(), c.percent) << c.progress;
    EXPECT_FLOAT_EQ(loader->m_Slider->value(), c.progress);
    EXPECT_FLOAT_EQ(loader->progressValue(), c.progress);
    // The caller passes the bare stage text, and the three dots are added by the screen.
    EXPECT_EQ(loader->messContext->text(), "加载配置...");
  }

  // A locked text replaces every stage text; the fractions still show. It shows from the next call.
  loader->SetLockTips("正在进入游戏");
  EXPECT_EQ(loader->messContext->text(), "加载配置...");
  loader->RefreshProgress(0.1f, "加载配置");
  EXPECT_EQ(loader->messContext->text(), "正在进入游戏...");
  loader->RefreshProgress(0.05f, "MD5加载");
  EXPECT_EQ(loader->messContext->text(), "正在进入游戏...");
  EXPECT_EQ(loader->progressText->text(), "5%");
  // An empty text lifts the lock, after which the stage text of the next call shows again.
  loader->SetLockTips("");
  loader->RefreshProgress(0.3f, "加载代码");
  EXPECT_EQ(loader->messContext->text(), "加载代码...");

  // Setting the fraction alone redraws percentage and bar at once while the screen is enabled.
  loader->progressValue(0.75f);
  EXPECT_EQ(loader->progressText->text(), "75%");
  EXPECT_FLOAT_EQ(loader->m_Slider->value(), 0.75f);
}

TEST_F(UILoaderTest, SwitchesForTheBarAndTheNotice) {
  UILoader* loader = Boot();
  // One switch covers three separate objects: the bar, the percentage and the status text.
  loader->SetSlider(false);
  EXPECT_FALSE(loader->m_Slider->gameObject()->activeSelf());
  EXPECT_FALSE(loader->progressText->gameObject()->activeSelf());
  EXPECT_FALSE(loader->messContext->gameObject()->activeSelf());
  loader->SetSlider(true);
  EXPECT_TRUE(loader->m_Slider->gameObject()->activeSelf());
  EXPECT_TRUE(loader->messContext->gameObject()->activeSelf());

  loader->SetHealActive(false);
  EXPECT_EQ(loader->AppMess->transform()->localScale(), (Vector3{0, 0, 0}));
  EXPECT_TRUE(loader->AppMess->gameObject()->activeSelf());  // keeps its place in the layout
  loader->SetHealActive(true);
  EXPECT_EQ(loader->AppMess->transform()->localScale(), (Vector3{1, 1, 1}));
}

TEST_F(UILoaderTest, WhileDisabledTheDisplayOperationsDoNothing) {
  UILoader* loader = Boot();
  // Leaves known values, 25% and its stage text, against which the calls made while disabled are
  // compared.
  loader->RefreshProgress(0.25f, "加载代码");
  // Gives the logo a sprite so that its removal on disabling can be seen.
  loader->logo->sprite(Sprite::Create(std::make_shared<Texture2D>(4, 4), {0, 0, 4, 4}, {0, 0}));
  loader->Discconect([] {});
  loader->SetActive(false);
  EXPECT_FALSE(loader->isEnable);
  EXPECT_FALSE(loader->gameObject()->activeSelf());
  EXPECT_EQ(loader->logo->sprite(), nullptr);
  EXPECT_FALSE(loader->DisconnectRoot->gameObject()->activeSelf());
  EXPECT_FALSE(loader->DisconnectMask->gameObject()->activeSelf());
  // Discconect logs a line whenever it shows the dialog, so an empty log further down proves that
  // the disabled call stopped before that point.
  log.clear();

  loader->RefreshProgress(0.5f, "加载配置");
  EXPECT_FLOAT_EQ(loader->progressValue(), 0.25f);  // not even the fraction is kept
  loader->progressValue(0.8f);                       // kept, not drawn
  EXPECT_FLOAT_EQ(loader->progressValue(), 0.8f);
  // The drawn widgets still show 25% although the stored fraction is now 0.8.
  EXPECT_EQ(loader->progressText->text(), "25%");
  EXPECT_FLOAT_EQ(loader->m_Slider->value(), 0.25f);
  EXPECT_EQ(loader->messContext->text(), "加载代码...");
  loader->SetSlider(false);
  EXPECT_TRUE(loader->m_Slider->gameObject()->activeSelf());
  loader->SetHealActive(false);
  EXPECT_EQ(loader->AppMess->transform()->localScale(), (Vector3{1, 1, 1}));
  loader->Discconect([] {});
  EXPECT_FALSE(loader->DisconnectRoot->gameObject()->activeSelf());
  EXPECT_TRUE(log.empty());
  loader->SetLockTips("锁定");  // not a display operation
  EXPECT_EQ(loader->lockTips, "锁定");

  loader->SetActive(true);
  EXPECT_TRUE(loader->isEnable);
  loader->RefreshProgress(0.5f, "加载配置");
  // The lock text set while disabled survives the enabling and replaces the stage text.
  EXPECT_EQ(loader->messContext->text(), "锁定...");
  EXPECT_EQ(loader->progressText->text(), "50%");
}

TEST_F(UILoaderTest, DiscconectShowsTheDialogAndTheButtonRunsTheCurrentAction) {
  UILoader* loader = Boot();
  Button* button = loader->ReConnectBtn.get();
  // Records which action ran on each click, in order.
  std::vector<std::string> runs;
  loader->Discconect([&] { runs.push_back("first"); });
  EXPECT_EQ(Logged(), (std::vector<std::string>{"UILoader Discconect!"}));
  EXPECT_TRUE(loader->DisconnectRoot->gameObject()->activeSelf());
  EXPECT_TRUE(loader->DisconnectMask->gameObject()->activeSelf());
  button->Click();
  button->Click();
  EXPECT_TRUE(loader->DisconnectRoot->gameObject()->activeSelf());  // a click does not hide it

  // Showing it again replaces the action; the button runs whatever is stored at click time.
  loader->Discconect([&] { runs.push_back("second"); });
  button->Click();
  // Writing the public field directly, without showing the dialog again, is enough to change what
  // the next click does.
  loader->reconnectClickAction = [&] { runs.push_back("changed"); };
  button->Click();
  // An action may show the dialog again from inside itself.
  loader->Discconect([&] {
    // The nested call overwrites the stored action while that action is still running, so the
    // click must run something that outlives the overwrite. The first click records "again", the
    // second "replacement".
    runs.push_back("again");
    loader->Discconect([&] { runs.push_back("replacement"); });
  });
  button->Click();
  button->Click();
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "first", "second", "changed", "again", "replacement"}));
  // Four Discconect calls have been made by now, yet one listener remains. A listener added per
  // call would make a single click run an action several times.
  EXPECT_EQ(button->onClick.RuntimeListenerCount(), 1u);

  loader->Discconect(nullptr);
  button->Click();  // no action: nothing happens
  EXPECT_EQ(runs.size(), 6u);

  // Enabling again hides the dialog and removes the button's listener.
  loader->Discconect([&] { runs.push_back("late"); });
  loader->SetActive(false);
  loader->SetActive(true);
  EXPECT_FALSE(loader->DisconnectRoot->gameObject()->activeSelf());
  // The count stays at six, so "late" was not run by a button whose listener is gone.
  button->Click();
  EXPECT_EQ(runs.size(), 6u);
  EXPECT_EQ(button->onClick.RuntimeListenerCount(), 0u);
}

TEST_F(UILoaderTest, SetBlackBGHidesTheAnimationItStillKnows) {
  UILoader* loader = Boot();
  ASSERT_TRUE(loader->SpineAnimation);
  // A separate reference is needed because disabling empties the screen's own one, and the test
  // then has to show that the object still exists.
  Ref<GameObject> animation = loader->SpineAnimation;
  auto sprite = Sprite::Create(std::make_shared<Texture2D>(8, 8), {0, 0, 8, 8}, {0.5f, 0.5f});
  loader->SetBlackBG(sprite);
  EXPECT_EQ(BlackBG(loader)->sprite(), sprite);
  EXPECT_FALSE(animation->activeSelf());

  // Disabling forgets the animation without destroying it; a later SetBlackBG leaves it be.
  animation->SetActive(true);
  loader->SetActive(false);
  loader->SetActive(true);
  // Enabling again does not create a second animation; the reference stays empty.
  EXPECT_FALSE(loader->SpineAnimation);
  EXPECT_TRUE(animation);
  // A null sprite is accepted and clears the background image.
  loader->SetBlackBG(nullptr);
  EXPECT_TRUE(animation->activeSelf());
  EXPECT_EQ(BlackBG(loader)->sprite(), nullptr);
}

TEST_F(UILoaderTest, AMissingAnimationTemplateLeavesTheScreenWorking) {
  // Removes the test's copy of the template before Boot. The shipped prefab is untouched.
  std::filesystem::remove(resources / "Prefab/BGAnimation.prefab");
  UILoader* loader = Boot();
  EXPECT_FALSE(loader->SpineAnimation);
  ASSERT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_NE(Logged(LogType::Error)[0].find("Prefab/BGAnimation"), std::string::npos);
  loader->RefreshProgress(0.25f, "加载代码");
  EXPECT_EQ(loader->progressText->text(), "25%");
  // Further frames would bring out an exception that appears only in later updates.
  engine.RunFrames(3);
  EXPECT_TRUE(Logged(LogType::Exception).empty());
}

TEST_F(UILoaderTest, AnAbsentRequiredWidgetIsNamedAtFirstActivation) {
  std::string scene = AsText(fs::ReadAll(resources / "Start_HotFix.scene"));
  // Includes the trailing comma, so the scene stays valid JSON once the field is cut out.
  const std::string field = "\"messContext\": {\"ref\": 61},";
  // Stops the test if the scene's text or reference number has changed; erasing at npos would
  // throw instead.
  ASSERT_NE(scene.find(field), std::string::npos);
  scene.erase(scene.find(field), field.size());
  WriteResource("Start_HotFix.scene", scene);
  UILoader* loader = Boot();
  const auto errors = Logged(LogType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("the required widget messContext is not set"), std::string::npos);
  // Only the status text is lost: percentage and bar are still drawn.
  loader->RefreshProgress(0.5f, "加载配置");  // the other parts go on working
  EXPECT_EQ(loader->progressText->text(), "50%");
  loader->SetSlider(false);  // needs the status text: does nothing without it
  EXPECT_TRUE(loader->m_Slider->gameObject()->activeSelf());
  EXPECT_TRUE(Logged(LogType::Exception).empty());
}

TEST_F(UILoaderTest, InstanceFindsTheLiveScreenAndQuitDestroysIt) {
  EXPECT_EQ(UILoader::Instance(), nullptr);
  UILoader* loader = Boot();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(UILoader::Instance(), loader);
  EXPECT_EQ(UILoader::ms_instance, loader);
  engine.Quit();
  // Quitting destroys the component, so the raw loader pointer must not be used from here on. The
  // static reference reads as empty by itself.
  EXPECT_FALSE(UILoader::ms_instance);
  EXPECT_EQ(UILoader::Instance(), nullptr);
  EXPECT_EQ(FindComponent<UILoader>(), nullptr);
}

// The members game code uses, called from a code image's Lua.
TEST_F(UILoaderTest, GameCodeReachesTheDialogAndTheBackgroundCheck) {
  UILoader* loader = Boot();
  auto& lua = hotload::Runtime::Main();
  testing::LoadNativeMetadata();
  // Both variables are globals of the "game" environment, so the later Execute calls can read
  // them. Starting checked at nil separates a callback that never ran from one that answered
  // false. No frame runs in between, as that answer comes within the call.
  lua.Execute(R"(
    local loader = Hotshell.LoaderUI.UILoader.Instance()
    clicks, checked = 0, nil
    loader:Discconect(function() clicks = clicks + 1 end)
    assert(loader.reconnectClickAction ~= nil)
    loader:CheckBlackBG(function(found) checked = found end)
  )", "game");
  loader->ReConnectBtn->Click();
  EXPECT_EQ(lua.Execute("return clicks", "game"), Value(int64_t{1}));
  EXPECT_EQ(lua.Execute("return checked", "game"), Value(false));  // nothing cached
  EXPECT_TRUE(loader->DisconnectRoot->gameObject()->activeSelf());
}

}  // namespace
}  // namespace hotshell
