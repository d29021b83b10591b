#pragma once
// Which parts of the screen a frame's draw lists change against the frame shown before them.
//
// A frame is read as a sequence of items — a quad or a triangle with its clip rectangle, texture
// and vertices — each with the pixels it can touch. The items of the last frame and the new one
// are matched in order; what is left unmatched on either side bounds everything that can differ,
// since a pixel outside it is covered by the same items in the same order in both frames.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "runtimes/gui/imgui/imgui_backend.h"

namespace hotshell::gui {

class DamageTracker {
 public:
  // A texture's identity that no later texture shares (addresses are reused; this is not).
  using TextureSerial = std::function<uint64_t(ImTextureID)>;

  // Where `frame` (null: nothing but the clear colour) draws differently from the frame given
  // last, as a few rectangles of the width × height target — all of it when there was none, or
  // when the size, the clear colour or something unbounded changed; empty when nothing did.
  // Remembers `frame` as the one the target now shows.
  const std::vector<PixelRect>& Update(const ImDrawData* frame, int width, int height, uint32_t clear,
                                       const TextureSerial& serialOf);
  void Forget();  // the target's pixels are lost: the next Update reports all of it

 private:
  struct Item {
    uint64_t hash = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the pixels it can touch, within its clip rectangle
    bool operator==(const Item&) const = default;
  };
  struct Frame {
    bool valid = false;
    int width = 0, height = 0;
    ImVec2 displayPos, displaySize;
    uint32_t clear = 0;
    bool unbounded = false;  // a draw callback: it may touch anything
    std::vector<Item> items;
  };

  static void Read(const ImDrawData* frame, const TextureSerial& serialOf, Frame& out);
  void Diff(const Frame& before, const Frame& after);
  void Add(int x0, int y0, int x1, int y1);

  Frame _shown, _next;
  std::vector<PixelRect> _rects;
};

}  // namespace hotshell::gui
