// Costs of the widget kinds that grow with their input, headless through the ImGui backend:
//  - parsing the largest markup a text reads (16 KiB of nested tags);
//  - laying out and drawing a rich-text paragraph of 24 runs, against the same text in one run;
//  - the quads of a tiled image at its cap (64 × 64 tiles).
//   build/bench/bench_ui_kinds [runs]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/text_runs_drawing.h"
#include "engine/game_object.h"
#include "engine/texture.h"
#include "engine/ui/image.h"
#include "engine/ui/image_geometry.h"
#include "engine/ui/rich_text.h"
#include "gui_bench.h"

namespace {

using namespace hotshell;

using bench::MedianMicros;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  bench::GuiBench bench("hotshell-bench-ui-kinds");
  const TextStyle base{false, false, Color::White(), 40};

  // [Markup at the limit]
  std::string markup;
  while (markup.size() < RichText::kMaxMarkupLength)
    markup += "<b><i><color=#ff8800><size=30>ab</size></color></i></b> ";
  size_t count = 0;
  const double parse = MedianMicros(runs, [&] { count = RichText::Parse(markup, base).size(); });
  std::printf("RichText::Parse, %zu bytes of nested tags: %.1f us median (%zu runs)\n", markup.size(), parse, count);

  // [A rich paragraph against a plain one]
  std::string paragraph, plain;
  for (int i = 0; i < 8; ++i) {
    paragraph += "The <b>kilns</b> are <color=#ffcc00>warming</color> up, <size=60>热更</size> ";
    plain += "The kilns are warming up, 热更 ";
  }
  const std::vector<TextRun> runsOf = RichText::Parse(paragraph, base);
  gui::Canvas& canvas = bench.backend().canvas();
  gui::TextLayout layout;
  layout.pixelSize = 40;
  const Rect box{0, 0, 1000, 800};
  for (int i = 0; i < 5; ++i) bench.Pass([&] { app::DrawTextRuns(canvas, box, runsOf, layout, 1); });  // glyphs settle
  const double rich = MedianMicros(runs, [&] { bench.Pass([&] { app::DrawTextRuns(canvas, box, runsOf, layout, 1); }); });
  const double single = MedianMicros(runs, [&] { bench.Pass([&] { canvas.Text(box, plain, layout, Color::White()); }); });
  const double empty = MedianMicros(runs, [&] { bench.Pass([] {}); });
  std::printf("rich-text paragraph, %zu runs, %zu bytes: %.1f us a pass; in one run: %.1f us; an empty pass: %.1f us\n",
              runsOf.size(), paragraph.size(), rich, single, empty);

  // [Tiles at the cap]
  auto* image = GameObject::Create("Tiles", true)->AddComponent<Image>();
  image->sprite(Sprite::Create(std::make_shared<Texture2D>(4, 4), {0, 0, 4, 4}, {0.5f, 0.5f}));
  image->type(ImageType::Tiled);
  size_t quads = 0;
  const double tiles = MedianMicros(runs, [&] { quads = ImageGeometry::Quads(*image, {0, 0, 1080, 1920}, 1).size(); });
  std::printf("ImageGeometry::Quads, tiled at the cap: %zu quads in %.1f us\n", quads, tiles);
  return 0;
}
