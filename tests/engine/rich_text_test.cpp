// Rich-text markup: what styles each run of a marked-up text gets, and what shows as text.
#include "engine/ui/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hotshell {
namespace {

const TextStyle kBase{false, false, Color::White(), 20};

TextStyle With(bool bold, bool italic, Color color = Color::White(), int size = 20) {
  return {bold, italic, color, size};
}

TEST(RichText, RunsTakeTheStylesOfTheTagsAroundThem) {
  const Color red{1, 0, 0, 1};
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  } cases[] = {
      {"", {}},
      {"plain", {{"plain", kBase}}},
      {"a<b>b</b>c", {{"a", kBase}, {"b", With(true, false)}, {"c", kBase}}},
      {"<b>x<i>y</i></b>", {{"x", With(true, false)}, {"y", With(true, true)}}},
      {"<i><b>z</b></i>", {{"z", With(true, true)}}},
      {"<color=red>r<size=40>R</size></color>", {{"r", With(false, false, red)}, {"R", With(false, false, red, 40)}}},
      {"<b></b>x", {{"x", kBase}}},  // an empty pair leaves nothing
      // Unmatched, crossed, unknown and malformed tags are shown as written.
      {"a</b>c", {{"a</b>c", kBase}}},
      {"<b>open", {{"<b>open", kBase}}},
      {"<b><i>x</b></i>", {{"<b>", kBase}, {"x</b>", With(false, true)}}},
      {"<u>x</u>", {{"<u>x</u>", kBase}}},
      {"<size=0>x</size><size=301>y</size><size=a>z</size>", {{"<size=0>x</size><size=301>y</size><size=a>z</size>", kBase}}},
      {"<color=#12345>x</color><color=nope>y</color>", {{"<color=#12345>x</color><color=nope>y</color>", kBase}}},
      {"1 < 2 > 0", {{"1 < 2 > 0", kBase}}},
      {"<b>加<i>载</i></b>中", {{"加", With(true, false)}, {"载", With(true, true)}, {"中", kBase}}},
  };
  for (const Case& c : cases) EXPECT_EQ(RichText::Parse(c.text, kBase), c.runs) << c.text;
}

TEST(RichText, ColoursComeInShortLongAndNamedForms) {
  struct Case {
    std::string value;
    Color color;
  } cases[] = {
      {"#f00", {1, 0, 0, 1}},
      {"#0f08", {0, 1, 0, 0x88 / 255.0f}},
      {"#336699", {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
      {"#FF000080", {1, 0, 0, 0x80 / 255.0f}},
      {"\"#00ff00\"", {0, 1, 0, 1}},
      {"yellow", {1, 0.92f, 0.016f, 1}},
      {"'blue'", {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const auto runs = RichText::Parse("<color=" + c.value + ">x</color>", kBase);
    ASSERT_EQ(runs.size(), 1u) << c.value;
    const Color got = runs[0].style.color;
    EXPECT_NEAR(got.r, c.color.r, 1e-4) << c.value;
    EXPECT_NEAR(got.g, c.color.g, 1e-4) << c.value;
    EXPECT_NEAR(got.b, c.color.b, 1e-4) << c.value;
    EXPECT_NEAR(got.a, c.color.a, 1e-4) << c.value;
  }
}

// Downloaded markup cannot make parsing or drawing cost what it likes.
TEST(RichText, NestingTagLengthAndMarkupLengthAreBounded) {
  std::string deep, closing;
  for (int i = 0; i < RichText::kMaxDepth + 4; ++i) deep += "<b>", closing += "</b>";
  const auto runs = RichText::Parse(deep + "x" + closing, kBase);
  // The first kMaxDepth tags style; the four beyond show, as do the four ends left over.
  EXPECT_EQ(runs, (std::vector<TextRun>{{"<b><b><b><b>x", With(true, false)}, {"</b></b></b></b>", kBase}}));

  const std::string longColor = "<color=" + std::string(RichText::kMaxTagLength, ' ') + "red>x</color>";
  EXPECT_EQ(RichText::Parse(longColor, kBase), (std::vector<TextRun>{{longColor, kBase}}));

  // Past the markup limit tags are text, in the style in force where the limit falls.
  const std::string filler(RichText::kMaxMarkupLength, 'a');
  const auto cut = RichText::Parse("<i>" + filler + "<b>y</b></i>", kBase);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].style.italic);
  EXPECT_TRUE(cut[0].text.ends_with("<b>y</b></i>"));
}

}  // namespace
}  // namespace hotshell
