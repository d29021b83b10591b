// Log capture and the console tab.
#include <gtest/gtest.h>

#include <cfloat>
#include <regex>

#include "features/debugger/debugger_fixture.h"

#include "engine/log.h"
#include "services/settings.h"

namespace hotshell::testing {
namespace {

using Kind = gui::LayoutOption::Kind;

// Every test starts with the expanded window on the console tab and checks what the GUI recorded,
// not the debugger's own store. A test therefore logs or clicks, runs a Pass so the console is
// drawn again, and only then reads Rows, SelectedView or Filters.
class ConsoleTest : public DebuggerTest {
 protected:
  void SetUp() override {
    DebuggerTest::SetUp();
    MakeExpanded(DebugType::Console);
  }
  // The rows of the entry list: the labels in the first scroll view, three per row.
  struct Row {
    std::string type, time, message;
    // Two colours are kept because they are set separately: the GUI's content colour at the time
    // of the label, and the text colour inside the style the label was drawn with.
    Color color, styleColor;
    bool selected = false;
  };
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    int views = 0;
    bool inList = false;
    for (const GuiControl& c : gui.controls()) {
      // The post-increment makes this true for the first scroll view only. The second one, which
      // shows the selected entry, sets it false again, so its labels never end up in a row.
      if (c.kind == GuiKind::BeginScrollView) inList = views++ == 0;
      if (c.kind == GuiKind::EndScrollView) inList = false;
      if (!inList) continue;
      // A toggle opens a new row, so the labels that follow belong to it until the next toggle.
      // The filter toggles are drawn outside the scroll view and are not taken for rows.
      if (c.kind == GuiKind::Toggle) {
        rows.emplace_back();
        rows.back().selected = c.value;
      }
      // A label drawn before the first toggle has no row to go to; without the empty check, back()
      // on an empty vector would be undefined.
      if (c.kind != GuiKind::Label || rows.empty()) continue;
      Row& r = rows.back();
      // The labels are told apart by order alone: the first fills type, the second time, and a
      // third the message. Changing the drawing order of a row means changing this chain too.
      if (r.type.empty()) {
        r.type = c.text;
        r.color = c.contentColor;
        r.styleColor = c.style.normal.textColor;
      } else if (r.time.empty()) {
        r.time = c.text;
      } else {
        r.message = c.text;
      }
    }
    return rows;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Row& r : Rows()) out.push_back(r.message);
    return out;
  }
  // The labels of the selected-entry view, the second scroll view.
  std::vector<std::string> SelectedView() const {
    std::vector<std::string> out;
    int views = 0;
    bool inView = false;
    for (const GuiControl& c : gui.controls()) {
      // Counts before comparing, so 2 means the second scroll view. With nothing selected the
      // result is an empty list.
      if (c.kind == GuiKind::BeginScrollView) inView = ++views == 2;
      if (c.kind == GuiKind::EndScrollView) inView = false;
      if (inView && c.kind == GuiKind::Label) out.push_back(c.text);
    }
    return out;
  }
  // Filter toggles carry their name and counter as text while the toggles of the rows have none,
  // so the text is enough to separate them. The order drawn is kept.
  std::vector<std::string> Filters() const {
    std::vector<std::string> out;
    for (const GuiControl* t : gui.All(GuiKind::Toggle))
      if (!t->text.empty()) out.push_back(t->text);
    return out;
  }
  Color FpsColor() const { return FpsButton()->contentColor; }
};

TEST_F(ConsoleTest, EachKindIsListedWithItsTextColourAndCounter) {
  // Info entries are hidden at first, so the filter is switched on to get all five rows. A filter
  // is found by its full text, counter included, so the name to click changes as messages arrive.
  gui.Click("Info [0]");
  Pass();
  Debug::Log("plain");
  Debug::LogWarning("careful");
  Debug::LogError("broken");
  Debug::LogException(std::runtime_error("thrown"));
  Debug::LogAssertion("asserted");
  Pass();
  const std::vector<Row> rows = Rows();
  // Stops the test here on a wrong count, since the loop below uses the same index for rows and
  // expected.
  ASSERT_EQ(rows.size(), 5u);
  const struct {
    const char* type;
    const char* message;
    Color color;
  } expected[] = {
      {"[Info] ", "plain", kWhite},
      {"[Warning] ", "careful", kYellow},
      {"[Error] ", "broken", kRed},
      {"[Error] ", "std::runtime_error: thrown", kRed},
      {"[Fatal] ", "asserted", kRed},
  };
  // Only the shape is checked, such as "[09:05:00] " with its trailing space, so the result does
  // not depend on the clock.
  const std::regex time(R"(\[\d\d:\d\d:\d\d\] )");
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(rows[i].type, expected[i].type);
    EXPECT_EQ(rows[i].message, expected[i].message);
    EXPECT_EQ(rows[i].color, expected[i].color);
    EXPECT_EQ(rows[i].styleColor, expected[i].color);
    EXPECT_TRUE(std::regex_match(rows[i].time, time)) << rows[i].time;
    EXPECT_FALSE(rows[i].selected);
  }
  // The exception counts as an error, which gives Error 1 + 1 = 2, while the assertion has the
  // Fatal counter to itself.
  EXPECT_EQ(Filters(), (std::vector<std::string>{"Info [1]", "Warning [1]", "Error [2]", "Fatal [1]"}));
}

TEST_F(ConsoleTest, TheFrameRateColourFollowsWarningsAndErrorsUntilClear) {
  // The steps run on one debugger and build on each other, so their order matters: the second
  // warning has to follow the error to show that red is not lowered to yellow, and the assertion
  // has to follow Clear to show that it leaves white alone.
  const struct {
    const char* step;
    std::function<void()> act;
    Color color;
  } steps[] = {
      {"info", [] { Debug::Log("i"); }, kWhite},
      {"warning", [] { Debug::LogWarning("w"); }, kYellow},
      {"error", [] { Debug::LogError("e"); }, kRed},
      {"another warning", [] { Debug::LogWarning("w"); }, kRed},
      {"Clear", [this] { gui.Click("Clear"); }, kWhite},
      {"assertion", [] { Debug::LogAssertion("a"); }, kWhite},
      {"warning after Clear", [] { Debug::LogWarning("w"); }, kYellow},
      {"exception", [] { Debug::LogException("x", "at f()"); }, kRed},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    engine.RunFrames(2);
    EXPECT_EQ(FpsColor(), s.color);
  }
  // The shrunk window's button shows the same colour.
  ClickFps();
  Pass();
  // Looks for the prefix at position 0 only, because the number after it varies.
  EXPECT_EQ(FpsButton()->text.rfind("FPS:", 0), 0u);
  EXPECT_EQ(FpsColor(), kRed);
}

TEST_F(ConsoleTest, InfoIsCountedButHiddenUntilItsFilterIsOn) {
  Debug::Log("quiet");
  Pass();
  const GuiControl* info = gui.Find(GuiKind::Toggle, "Info [1]");
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->value);
  // Grey marks a filter that is off and white one that is on; the counter goes up either way.
  EXPECT_EQ(info->contentColor, kGrey);
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "Warning [0]")->contentColor, kWhite);
  EXPECT_TRUE(Rows().empty());
  gui.Click("Info [1]");
  Pass();
  Pass();
  EXPECT_EQ(Messages(), std::vector<std::string>{"quiet"});
  EXPECT_TRUE(gui.Find(GuiKind::Toggle, "Info [1]")->value);
}

TEST_F(ConsoleTest, EqualMessagesAreSeparateEntries) {
  for (int i = 0; i < 10; ++i) Debug::LogWarning("same");
  Pass();
  EXPECT_EQ(Messages(), std::vector<std::string>(10, "same"));
  EXPECT_TRUE(gui.Has(GuiKind::Toggle, "Warning [10]"));
}

// The store keeps the newest debugger.maxLogEntries entries; the counters count every message and
// the number dropped stands beside them. A selection on a dropped entry shows nothing.
TEST_F(ConsoleTest, TheLogKeepsTheNewestEntriesAndSaysHowManyWereDropped) {
  Settings::Main().SetString("debugger.maxLogEntries", "3");
  // SetUp has already made a console, so it is made again once the cap of 3 is in the settings.
  MakeExpanded(DebugType::Console);
  Debug::LogWarning("w0");
  Pass();
  gui.ClickNth(GuiKind::Toggle, 5);  // select w0
  Pass();
  for (int i = 1; i < 5; ++i) Debug::LogWarning("w" + std::to_string(i));
  Pass();
  // Five warnings against a cap of 3 drop 5 - 3 = 2, the oldest ones w0 and w1, while the Warning
  // counter still says 5.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"w2", "w3", "w4"}));
  EXPECT_TRUE(gui.Has(GuiKind::Toggle, "Warning [5]"));
  EXPECT_TRUE(gui.Has(GuiKind::Label, "Dropped [2]"));
  EXPECT_TRUE(SelectedView().empty());
  for (const Row& r : Rows()) EXPECT_FALSE(r.selected) << r.message;

  gui.Click("Clear");
  Pass();
  Pass();
  EXPECT_FALSE(gui.Has(GuiKind::Label, "Dropped [2]"));
  // An entry logged after Clear has to be listed alone, with nothing left over from before.
  Debug::LogWarning("after");
  Pass();
  EXPECT_EQ(Messages(), std::vector<std::string>{"after"});
}

TEST_F(ConsoleTest, TheDefaultCapIsTwoHundredThousand) {
  Debugger* d = Debugger::Instance().get();
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 200'005; ++i) Debug::LogWarning("x");
  // Both numbers come straight from the debugger, so no pass has to draw the 200,000 rows. 200,005
  // messages less the cap leaves 5 dropped.
  EXPECT_EQ(d->logEntries(), 200'000);
  EXPECT_EQ(d->droppedLogEntries(), 5);
}

TEST_F(ConsoleTest, TheSelectionSurvivesItsFilterAndClearEmptiesBothViews) {
  Debug::LogWarning("first");
  Debug::LogException("second", "at Game.Update()");
  Pass();
  EXPECT_TRUE(SelectedView().empty());
  // Counted from 0, the filters are 0 to 3, "first" is 4 and "second" is 5.
  gui.ClickNth(GuiKind::Toggle, 5);  // four filters, then the rows
  Pass();
  Pass();
  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].selected);
  EXPECT_TRUE(rows[1].selected);
  // The view shows the message, an empty line and the stack in a single label, with \r\n line
  // ends.
  EXPECT_EQ(SelectedView(), std::vector<std::string>{"second\r\n\r\nat Game.Update()"});

  gui.ClickNth(GuiKind::Toggle, 5);  // the selected entry's toggle leaves the selection alone
  Pass();
  Pass();
  EXPECT_TRUE(Rows()[1].selected);

  gui.Click("Error [1]");
  Pass();
  Pass();
  // Switching the filter off takes the row out of the list only; the selected entry stays in the
  // lower view and is marked again when its row returns.
  EXPECT_EQ(Messages(), std::vector<std::string>{"first"});
  EXPECT_EQ(SelectedView(), std::vector<std::string>{"second\r\n\r\nat Game.Update()"});
  gui.Click("Error [1]");
  Pass();
  Pass();
  EXPECT_TRUE(Rows()[1].selected);

  gui.Click("Clear");
  Pass();
  Pass();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(SelectedView().empty());
  EXPECT_EQ(Filters(), (std::vector<std::string>{"Info [0]", "Warning [0]", "Error [0]", "Fatal [0]"}));
  // Clear resets the counters but not the filters: Info is still off and Error, switched off and
  // on above, is still on.
  EXPECT_TRUE(gui.Find(GuiKind::Toggle, "Info [0]") && !gui.Find(GuiKind::Toggle, "Info [0]")->value);
  EXPECT_TRUE(gui.Find(GuiKind::Toggle, "Error [0]")->value);  // the filters stay as they were
}

TEST_F(ConsoleTest, TheConsoleDrawsWithItsStylesAndSizes) {
  Debug::LogWarning(std::string(300, 'w'));
  Pass();
  const GuiControl* clear = gui.Find(GuiKind::Button, "Clear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->style.fontSize, 32);
  EXPECT_EQ(clear->style.alignment, gui::TextAnchor::MiddleLeft);
  EXPECT_TRUE(clear->options.empty());
  for (const GuiControl* t : gui.All(GuiKind::Toggle)) {
    // An empty text means the toggle of a row, which keeps the plain Toggle style; the filters
    // below have their own font size and alignment.
    if (t->text.empty()) {
      EXPECT_EQ(t->style.name, "Toggle");
      EXPECT_EQ(t->style.fontSize, 0);
      continue;
    }
    EXPECT_EQ(t->style.fontSize, 26) << t->text;
    EXPECT_EQ(t->style.alignment, gui::TextAnchor::MiddleLeft) << t->text;
  }
  const auto views = gui.All(GuiKind::BeginScrollView);
  ASSERT_EQ(views.size(), 2u);
  for (const GuiControl* v : views) {
    EXPECT_EQ(v->style.name, "Box");
    EXPECT_EQ(v->Option(Kind::Height), 400.0f);
  }
  const GuiControl* message = gui.Find(GuiKind::Label, std::string(300, 'w'));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->style.name, "Label");
  EXPECT_EQ(message->Option(Kind::MaxWidth), 700.0f);
  EXPECT_EQ(message->contentColor, kYellow);
  // The scrollbar sizes are set on the skin itself and not on a control, so they are read from
  // there after the console has drawn.
  const gui::Skin& skin = gui::skin();
  EXPECT_EQ(skin.verticalScrollbar.fixedWidth, 40);
  EXPECT_EQ(skin.verticalScrollbarThumb.fixedWidth, 60);
  EXPECT_EQ(skin.horizontalScrollbar.fixedHeight, 40);
  EXPECT_EQ(skin.horizontalScrollbarThumb.fixedHeight, 40);
}

// The list sets the shared style's colour for every entry, listed or not, and the selected-entry
// view sets it to white; the Memory panel, drawn with the same style, shows what was left.
TEST_F(ConsoleTest, TheLastEntrysColourStaysInTheSharedStyle) {
  const struct {
    const char* name;
    std::vector<LogType> kinds;
    bool select;
    Color left;
  } cases[] = {
      {"a warning last", {LogType::Log, LogType::Warning}, false, kYellow},
      {"a hidden info last", {LogType::Warning, LogType::Log}, false, kWhite},
      {"an error under a filtered warning", {LogType::Error}, false, kRed},
      {"a selection makes it white", {LogType::Error}, true, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the entries and the selection of the case before, so that only this case's entries
    // decide the colour.
    gui.Click("Clear");
    engine.RunFrames(2);
    for (LogType t : c.kinds) Debug::Write(t, "entry");
    Pass();
    if (c.select) {
      // Index 4 is the first row after the four filters, here the only entry.
      gui.ClickNth(GuiKind::Toggle, 4);
      Pass();
    }
    Tab(DebugType::Memory);
    const auto labels = PanelTexts(GuiKind::Label);
    ASSERT_FALSE(labels.empty());
    for (const GuiControl* l : Panel())
      if (l->kind == GuiKind::Label) {
        EXPECT_EQ(l->style.normal.textColor, c.left) << l->text;
      }
    // Back to the console, because the next case starts by clicking its Clear button.
    Tab(DebugType::Console);
  }
}

// debugger.followNewest: the list is sent to its end when shown and on each new entry while the
// user leaves it there; a scroll up lets go, a scroll back to the end takes hold again. Off, the
// stored position is all the view is given.
class FollowingConsoleTest : public ConsoleTest {
 protected:
  void Configure(EngineConfig& config) override { config.debugger = DebuggerOptions{.followNewest = follow}; }
  // The position the console handed to the list's scroll view, not where a real view would end up;
  // FLT_MAX is how it asks for the end. at(0) throws if no scroll view was drawn.
  float Asked() const { return gui.All(GuiKind::BeginScrollView).at(0)->scroll.y; }
  void Entry() {
    // An error is listed without touching a filter, unlike an info line.
    Debug::LogError("new");
    Pass();
  }
  bool follow = true;
};

TEST_F(FollowingConsoleTest, TheListFollowsNewEntriesWhileAtTheEndAndLetsGoWhenScrolledUp) {
  Pass();
  EXPECT_EQ(Asked(), FLT_MAX);  // shown: the newest entry
  Pass();
  Pass();
  Entry();
  EXPECT_EQ(Asked(), FLT_MAX);
  Pass();
  Pass();
  gui.Scroll(0, {0, 10});  // the user scrolls up
  Pass();
  Entry();
  Pass();
  // The new entry must not move the list: the position asked for is still the 10 set by the
  // scroll.
  EXPECT_EQ(Asked(), 10);  // held where the user left it
  gui.Scroll(0, {0, FLT_MAX});  // and back to the end
  Pass();
  Entry();
  EXPECT_EQ(Asked(), FLT_MAX);
}

class StoredScrollConsoleTest : public FollowingConsoleTest {
 protected:
  // Ignores the inherited follow field and passes the default options, which leave followNewest
  // off.
  void Configure(EngineConfig& config) override { config.debugger = DebuggerOptions{}; }
};

TEST_F(StoredScrollConsoleTest, OffTheListKeepsItsStoredPosition) {
  Pass();
  Entry();
  // Nobody has scrolled, so the stored position is still 0 even though an entry arrived.
  EXPECT_EQ(Asked(), 0);
}

}  // namespace
}  // namespace hotshell::testing
