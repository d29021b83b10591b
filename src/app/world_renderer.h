#pragma once
// The world layer of the scene renderer: what each enabled camera sees of the world objects,
// drawn before (beneath) the user-interface objects, cameras lowest depth first, each clearing as
// its clear flags say. Triangles go to the canvas in the painter's order engine/world/world_view.h
// sorts them in; world texts are drawn with the canvas's font at their projected place and size.
// Without a camera nothing of the world is drawn.
#include <cstdint>
#include <vector>

#include "runtimes/gui/canvas.h"

namespace hotshell::app {

class WorldRenderer {
 public:
  void Draw(gui::Canvas& canvas, int screenWidth, int screenHeight);

  // The gradient a sky-box camera clears to, top to horizon.
  static constexpr Color kSkyTop{0.30f, 0.48f, 0.74f, 1};
  static constexpr Color kSkyHorizon{0.76f, 0.83f, 0.90f, 1};

 private:
  std::vector<gui::Vertex> _vertices;  // kept between frames to spare the allocation
};

}  // namespace hotshell::app
