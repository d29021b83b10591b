// The development error overlay over a real Lua game root whose Update throws every frame.
#include "features/overlays/error_overlay.h"

#include "engine/game_object.h"
#include "engine/registry.h"
#include "runtimes/hotload/fixture.h"
#include "support/recording_gui.h"

namespace hotshell::testing {
namespace {

const char* kThrowingRoot = R"lua(local module = ...
local Root = module:Component("Game.Root")
function Root:Update()
  self.frames = (self.frames or 0) + 1
  if self.frames > 2 then
    local board = nil
    board.score = self.frames
  end
end
)lua";

// Loads the throwing script as a code image for each test and looks at the overlay through the
// windows and labels that the recording GUI caught.
class ErrorOverlayTest : public HotloadTest {
 protected:
  void SetUp() override {
    HotloadTest::SetUp();
    LoadAllMetadata();
    const std::string source = kThrowingRoot;
    // This name becomes the file part of the places the tests look for, while "MainCode.dll" below
    // is the image name in front of the message.
    const Bytes image = hotload::WithSourceName(View(source), "code/MainCode.lua");
    runtime.LoadCodeImage(ByteView(image.data(), image.size()), "MainCode.dll");
  }
  // The lookup result is dereferenced unchecked, so the image must have registered Game.Root
  // before this is called.
  void AddRoot() { GameObject::Create("Game")->AddComponent(*Registry::Main().Find(std::string("Game.Root"))); }
  const GuiControl* OverlayWindow() const { return gui.Find(GuiKind::Window, "Error in the game's code"); }
  // Matches part of a label, so a test can ask for the place or the message without knowing the
  // whole text.
  bool Shows(const std::string& text) const {
    for (const std::string& label : gui.Texts(GuiKind::Label))
      if (label.find(text) != std::string::npos) return true;
    return false;
  }

  RecordingGui gui;
};

TEST_F(ErrorOverlayTest, TheFirstExceptionIsDrawnWithItsPlaceAndTheCountOfWhatFollowed) {
  ErrorOverlay overlay;
  AddRoot();
  engine.RunFrames(2);
  EXPECT_FALSE(OverlayWindow()) << "nothing thrown, nothing drawn";

  // Seven frames in total: updates 3 to 7 throw, which makes five exceptions, one shown and four
  // counted as followers.
  engine.RunFrames(5);  // the third Update throws, and each after it
  ASSERT_TRUE(OverlayWindow());
  EXPECT_TRUE(Shows("code/MainCode.lua:7")) << "the place, file:line";
  EXPECT_TRUE(Shows("MainCode.dll: code/MainCode.lua:7: attempt to index a nil value (local 'board')"));
  EXPECT_FALSE(Shows("hotshell::ScriptError")) << "the message, not the C++ type it travelled in";
  EXPECT_TRUE(Shows("4 more exceptions followed")) << "a frame's Update throws before its GUI pass";
  EXPECT_EQ(overlay.followed(), 4);
  EXPECT_EQ(Exceptions().size(), 5u) << "the log stream keeps every entry";
  // Drawn after every behaviour's OnGUI: the last window of the pass.
  EXPECT_EQ(gui.All(GuiKind::Window).back(), OverlayWindow());

  // Hidden, it stays hidden while the same exception repeats; a new boot forgets it.
  gui.Click("Hide");
  engine.RunFrames(3);
  EXPECT_FALSE(OverlayWindow());
  // Clears the message, the count and the hidden state together. Of the next two frames'
  // exceptions, the first is shown as new and the second is the one that followed.
  overlay.Reset();
  EXPECT_EQ(overlay.message(), "");
  engine.RunFrames(2);
  ASSERT_TRUE(OverlayWindow());
  EXPECT_TRUE(Shows("1 more exception followed"));
}

// Which entries are the game's errors, and where each says it happened.
TEST_F(ErrorOverlayTest, WhatCountsAndThePlaceItNames) {
  struct Case {
    const char* what;
    LogType type;
    std::string condition, stack;
    std::string place;  // empty: not shown
    bool shown;
  };
  const Case cases[] = {
      {"an image that failed as it loaded", LogType::Error, "MainCode.dll: code/MainCode.lua:3: boom", "",
       "code/MainCode.lua:3", true},
      {"a shell's error naming no code", LogType::Error, "Fetch failed: http://x/a.json", "", "", false},
      {"a warning naming code", LogType::Warning, "code/MainCode.lua:3: slow", "", "", false},
      {"a stripped chunk's exception: the trace's place", LogType::Exception, "hotshell::ScriptError: ?: boom",
       "stack traceback:\n\tcode/Lib.lua:9: in function <code/Lib.lua:7>", "code/Lib.lua:9", true},
      {"an exception that names no place", LogType::Exception, "std::runtime_error: kaboom", "", "", true},
  };
  for (const Case& c : cases) {
    // A new overlay for each row, so no row sees the exception an earlier one left behind.
    ErrorOverlay overlay;
    // Written straight to the log with no frame run: the overlay must have taken the entry in by
    // the time Write returns.
    Debug::Write(c.type, c.condition, c.stack);
    EXPECT_EQ(overlay.shown(), c.shown) << c.what;
    EXPECT_EQ(overlay.place(), c.place) << c.what;
  }
}

TEST_F(ErrorOverlayTest, OffForPlayersAndGoneWithItsRun) {
  AddRoot();
  {
    ErrorOverlay overlay;
    // Updates 3 and 4 throw, so the overlay has something to draw before it is destroyed.
    engine.RunFrames(4);
    EXPECT_TRUE(OverlayWindow());
  }
  engine.RunFrames(2);
  EXPECT_FALSE(OverlayWindow()) << "no overlay, no window: what players see is unchanged";
  // The hook must be empty again after the overlay's destruction, since a callback left there
  // could reach an object that no longer exists.
  EXPECT_FALSE(engine.hooks().lateGui);
}

}  // namespace
}  // namespace hotshell::testing
