/*
 * Follows log messages through the on-screen console, from splitting and trimming to the label
 * that is finally drawn. Text enters either through a direct call to Log or through Debug, to
 * which the console listens while enabled, and ends up in a list of lines that logStr joins.
 * Drawing happens in an engine frame, so the drawing tests create a RecordingGui, set screen and
 * font size, run one frame and then read the captured label.
 */
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "features/overlays/console_to_screen.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"
#include "support/recording_gui.h"

namespace hotshell {
namespace {

using testing::GuiKind;

// Length of a UTF-8 text in UTF-16 units.
int Units(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Bytes of the form 10xxxxxx continue a character whose first byte has already been counted.
    if ((c & 0xC0) == 0x80) continue;
    // A lead byte 11110xxx starts a four-byte character, which takes a surrogate pair in UTF-16.
    // The emoji F0 9F 98 80 therefore counts 2, and the three bytes of 中 count 1. The input has to
    // be valid UTF-8.
    n += (c & 0xF8) == 0xF0 ? 2 : 1;
  }
  return n;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ConsoleToScreenTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    console = GameObject::Create("Console")->AddComponent<ConsoleToScreen>();
  }
  std::vector<int> LineUnits() const {
    std::vector<int> out;
    for (const std::string& l : console->lines()) out.push_back(Units(l));
    return out;
  }
  ConsoleToScreen* console = nullptr;
};

TEST_F(ConsoleToScreenTest, CutsEachPieceIntoLinesOfAtMost120Units) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // outside the basic plane: two units
  // In the last case 1 + 59 × 2 gives 119 units; the next emoji would reach 121, so it moves whole
  // to a new line and leaves {119, 2}. Exactly 240 units produce two full lines and no empty third
  // one. The 130 CJK characters are 390 bytes but only 130 units.
  const struct {
    const char* name;
    std::string message;
    std::vector<int> units;
  } cases[] = {
      {"300 units", std::string(300, 'a'), {120, 120, 60}},
      {"240 units", std::string(240, 'a'), {120, 120}},
      {"120 units", std::string(120, 'a'), {120}},
      {"121 units", std::string(121, 'a'), {120, 1}},
      {"empty message", "", {0}},
      {"trailing line feed", "ab\n", {2, 0}},
      {"empty pieces count", "\n\nx", {0, 0, 1}},
      {"CJK counts units, not bytes", Repeat("中", 130), {120, 10}},
      {"surrogate pairs", Repeat(emoji, 61), {120, 2}},
      {"a pair on the boundary moves whole", "a" + Repeat(emoji, 60), {119, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console per case starts without lines. Log is called on it directly, so the consoles
    // of other cases receive nothing.
    ConsoleToScreen* fresh = GameObject::Create(c.name)->AddComponent<ConsoleToScreen>();
    fresh->Log(c.message, "stack", LogType::Log);
    std::vector<int> units;
    for (const std::string& l : fresh->lines()) units.push_back(Units(l));
    EXPECT_EQ(units, c.units);
    std::string joined;
    // Line feeds stand between lines only, with none after the last.
    for (size_t i = 0; i < fresh->lines().size(); ++i) joined += (i ? "\n" : "") + fresh->lines()[i];
    EXPECT_EQ(fresh->logStr(), joined);
  }
  // A carriage return stays part of its piece.
  console->Log("a\r\nb", "", LogType::Log);
  // Splitting happens at the line feed alone, so joining the lines restores the original text.
  EXPECT_EQ(console->logStr(), "a\r\nb");
  EXPECT_EQ(console->lines().front(), "a\r");
}

TEST_F(ConsoleToScreenTest, KeepsOnlyTheNewest50Lines) {
  // Of 60 messages the oldest 10 are dropped, which leaves m11 to m60.
  for (int i = 1; i <= 60; ++i) console->Log("m" + std::to_string(i), "", LogType::Log);
  ASSERT_EQ(console->lines().size(), 50u);
  EXPECT_EQ(console->lines().front(), "m11");
  EXPECT_EQ(console->lines().back(), "m60");

  std::string seventy;
  for (int i = 1; i <= 70; ++i) seventy += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
  // The limit counts lines, not messages: one message of 70 lines pushes out all earlier ones and
  // loses its own first 20.
  console->Log(seventy, "", LogType::Log);
  ASSERT_EQ(console->lines().size(), 50u);
  EXPECT_EQ(console->lines().front(), "line 21");
  EXPECT_EQ(console->lines().back(), "line 70");
  // Each of these lines takes 8 characters with its line feed, so 16 characters cover the first
  // two.
  EXPECT_EQ(console->logStr().substr(0, 16), "line 21\nline 22\n");
}

TEST_F(ConsoleToScreenTest, ListensWhileEnabledAndKeepsItsLinesAcrossDisabling) {
  // Taken after SetUp, so the enabled console is already part of the count.
  const size_t base = Debug::SubscriberCount();
  Debug::Log("one");
  Debug::LogError("two");  // every level looks alike and no stack trace is shown
  EXPECT_EQ(console->logStr(), "one\ntwo");

  console->enabled(false);
  EXPECT_EQ(Debug::SubscriberCount(), base - 1);
  Debug::Log("unheard");
  console->enabled(true);
  console->enabled(false);
  console->enabled(true);
  EXPECT_EQ(Debug::SubscriberCount(), base);  // one subscription per enable
  Debug::LogWarning("three");
  // "three" appears once. A subscription left over from the repeated enabling would have added it
  // again.
  EXPECT_EQ(console->logStr(), "one\ntwo\nthree");

  DestroyImmediate(console->gameObject());
  // Destroying the object while it is enabled also ends its subscription.
  EXPECT_EQ(Debug::SubscriberCount(), base - 1);
}

TEST_F(ConsoleToScreenTest, DrawsOneLabelOnACanvasStretchedToTheScreen) {
  testing::RecordingGui gui;
  // The scale is the screen size over 1200 by 800, separately for each axis: 1080 / 1200 = 0.9 and
  // 2400 / 800 = 3.
  const struct {
    int width, height, fontSize;
    float sx, sy;
    int drawnSize;
  } cases[] = {
      {2400, 1600, 15, 2.0f, 2.0f, 15},
      {1080, 2400, 3, 0.9f, 3.0f, 10},  // squeezed across, stretched down; never below size 10
      {1200, 800, 10, 1.0f, 1.0f, 10},
  };
  console->Log("hello", "", LogType::Log);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Screen::SetSize(c.width, c.height);
    console->fontSize = c.fontSize;
    engine.RunFrames(1);
    const auto labels = gui.All(GuiKind::Label);
    ASSERT_EQ(labels.size(), 1u);
    const testing::GuiControl& label = *labels[0];
    EXPECT_EQ(label.text, "hello");
    // The rectangle stays the same for every screen size, as only the matrix carries the
    // stretching.
    EXPECT_EQ(label.rect, (Rect{10, 10, 800, 370}));
    EXPECT_EQ(label.matrix, Matrix4x4::Scale({c.sx, c.sy, 1}));
    EXPECT_EQ(label.style.fontSize, c.drawnSize);
    EXPECT_EQ(label.style.name, "");  // a new default style, not the skin's label
    EXPECT_FALSE(label.style.wordWrap);
  }
  Screen::SetSize(2400, 1600);
  engine.RunFrames(1);
  const Matrix4x4& m = gui.All(GuiKind::Label)[0]->matrix;
  // Corner (10, 10) doubles to (20, 20), and the opposite corner (10 + 800, 10 + 370) to (1620,
  // 760).
  EXPECT_EQ(m.MultiplyPoint(Vector2{10, 10}), (Vector2{20, 20}));
  EXPECT_EQ(m.MultiplyPoint(Vector2{810, 380}), (Vector2{1620, 760}));
}

// The label shows the newest lines that fit the 370-unit rectangle whole (one font size apart).
TEST_F(ConsoleToScreenTest, DrawsTheNewestLinesThatFitWhole) {
  testing::RecordingGui gui;
  for (int i = 1; i <= 60; ++i) console->Log("message " + std::to_string(i), "", LogType::Log);
  // The number of lines is 370 / fontSize rounded down: 370 / 15 gives 24, so drawing starts at 60
  // - 24 + 1 = 37. Size 37 divides evenly into 10 lines, and the tenth still counts as fitting.
  const struct {
    int fontSize, first;
  } cases[] = {{15, 37}, {37, 51}, {10, 24}};  // 24, 10 and 37 lines fit
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fontSize);
    console->fontSize = c.fontSize;
    engine.RunFrames(1);
    const auto labels = gui.All(GuiKind::Label);
    ASSERT_EQ(labels.size(), 1u);
    std::string expected;
    for (int i = c.first; i <= 60; ++i) expected += (i > c.first ? "\n" : "") + ("message " + std::to_string(i));
    EXPECT_EQ(labels[0]->text, expected);
  }
  EXPECT_EQ(console->lines().size(), 50u);  // all 50 are still kept
}

}  // namespace
}  // namespace hotshell
