#pragma once
// What the world looks like through each camera this frame, as flat lists a 2D canvas can draw:
// screen-space triangles with per-vertex colour and texture coordinates, and texts at their
// projected places. There is no depth buffer: each camera's triangles and texts are sorted back to
// front by their depth in its view (painter's order), after culling the faces that look away and
// clipping at the near plane. Lighting and skinning are done once per frame for all cameras.
#include <cstddef>
#include <string>
#include <vector>

#include "engine/world/camera.h"
#include "services/math.h"

namespace hotshell {

class Texture2D;
class TextMesh;

struct WorldVertex {
  Vector2 position;  // pixels, y down
  Vector2 uv;        // 0..1, v down (as textures upload, top row first)
  Color color;
};

// One draw of a pass: a run of triangles sharing a texture (none: plain colours), or a text.
struct WorldDraw {
  const Texture2D* texture = nullptr;
  size_t first = 0, count = 0;  // vertices of WorldPass::vertices, three per triangle
  const TextMesh* text = nullptr;
  std::string shown;     // the text as drawn
  Vector2 anchorPoint;   // pixels: where the text's anchor lands
  float pixelSize = 0;   // of one line
};

struct WorldPass {
  const Camera* camera = nullptr;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color background;
  std::vector<WorldVertex> vertices;
  std::vector<WorldDraw> draws;  // back to front
};

class WorldView {
 public:
  // Limits of one frame, so a scene full of meshes costs a bounded time to draw.
  static constexpr size_t kMaxTrianglesPerPass = 400'000;
  static constexpr size_t kMaxVerticesPerFrame = 1'000'000;  // lit and skinned; later meshes are left out of that frame
  static constexpr float kMaxTextPixels = 512;

  // One pass per enabled camera, lowest depth first; none without a camera.
  static std::vector<WorldPass> Build(int screenWidth, int screenHeight);
  // The same, for the given cameras in the given order.
  static std::vector<WorldPass> Build(const std::vector<Camera*>& cameras, int screenWidth, int screenHeight);
};

}  // namespace hotshell
