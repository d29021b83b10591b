#pragma once
// Text in runs of different styles (rich text) laid out in a rectangle: words flow onto lines
// that wrap at the rectangle's width, each line as tall as its largest run, runs sharing a
// baseline, the block placed by the alignment. Each piece is drawn by the canvas's own text call.
#include <span>

#include "engine/ui/rich_text.h"
#include "runtimes/gui/canvas.h"

namespace hotshell::app {

// layout: the text's alignment, wrap and line spacing (its size and style come from each run);
// scale: screen pixels per font-size unit.
void DrawTextRuns(gui::Canvas& canvas, Rect screen, std::span<const TextRun> runs, const gui::TextLayout& layout,
                  float scale);

}  // namespace hotshell::app
