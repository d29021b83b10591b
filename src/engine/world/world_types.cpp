// Registry entries of the world's components and the mesh asset, with their enumerations.
#include "engine/application.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/mesh.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "engine/world/text_mesh.h"

namespace hotshell {

namespace {

// Scripts pass a Ref, but components store a shared owner. That ownership is what keeps the mesh
// when ReleaseUnused empties the script list. The mesh must already be owned by a shared_ptr, as
// Create makes it, or shared_from_this throws. A null Ref gives null, which takes the mesh off the
// component.
std::shared_ptr<Mesh> Shared(const Ref<Mesh>& mesh) { return mesh ? mesh->shared_from_this() : nullptr; }

// Mesh errors reach scripts as reflection errors, which the bindings turn into Lua errors.
template <class F>
auto Checked(F f) {
  // The return also works for callbacks without a result, as auto is then deduced as void.
  // Exceptions other than MeshError pass through unchanged.
  try {
    return f();
  } catch (const MeshError& e) {
    throw ReflectionError(e.what());
  }
}

// KeepForScripts has to run inside Checked, since it throws once scripts hold 1024 meshes in use.
// The kept list owns the new mesh; the script receives only the Ref.
Ref<Mesh> CreateMesh(std::string name) { return Checked([&] { return Mesh::KeepForScripts(Mesh::Create(std::move(name))); }); }

}  // namespace

HOTSHELL_REGISTER_TYPES(EngineWorldTypes) {
  using modules::kEngineCore;
  registry.AddEnum<CameraClearFlags>("Hotshell.Engine.CameraClearFlags");
  registry.AddEnum<LightType>("Hotshell.Engine.LightType");
  registry.AddEnum<LightShadows>("Hotshell.Engine.LightShadows");
  registry.AddEnum<ShadowCastingMode>("Hotshell.Engine.ShadowCastingMode");
  registry.AddEnum<TextMeshAnchor>("Hotshell.Engine.TextAnchor");
  registry.AddEnum<TextMeshAlignment>("Hotshell.Engine.TextAlignment");

  registry.Type<Mesh, Object>("Hotshell.Engine.Mesh", kEngineCore)
      .Static("Create", &CreateMesh)
      .ReadOnly("vertexCount", &Mesh::vertexCount)
      .ReadOnly("triangleCount", &Mesh::triangleCount)
      .Method("AddVertex", +[](Mesh& m, Vector3 p, Color c, Vector2 uv) { return Checked([&] { return m.AddVertex(p, c, uv); }); })
      .Method("AddTriangle", +[](Mesh& m, int a, int b, int c) { Checked([&] { m.AddTriangle(a, b, c); }); })
      .Method("GetVertex", +[](Mesh& m, int i) {
        if (i < 0 || i >= m.vertexCount()) throw ReflectionError("vertex index out of range");
        return m.vertices()[static_cast<size_t>(i)];
      })
      .Method("SetVertex", +[](Mesh& m, int i, Vector3 p) { Checked([&] { m.SetVertex(i, p); }); })
      .Method("SetColor", +[](Mesh& m, int i, Color c) { Checked([&] { m.SetColor(i, c); }); })
      .Method("SetBoneWeight", +[](Mesh& m, int i, int bone) { Checked([&] { m.SetBoneWeights(i, {{bone, 1.0f}}); }); })
      .Method("SetBoneWeights", +[](Mesh& m, int i, int bone0, float weight0, int bone1, float weight1) {
        Checked([&] { m.SetBoneWeights(i, {{bone0, weight0}, {bone1, weight1}}); });
      })
      .Method("Clear", &Mesh::Clear);

  registry.Component<Camera, Behaviour>("Hotshell.Engine.Camera", kEngineCore)
      .Property<CameraClearFlags>("clearFlags", &Camera::clearFlags, &Camera::clearFlags).EnumType("Hotshell.Engine.CameraClearFlags")
      .Property<Color>("backgroundColor", &Camera::backgroundColor, &Camera::backgroundColor)
      .Property<float>("fieldOfView", &Camera::fieldOfView, &Camera::fieldOfView)
      .Property<bool>("orthographic", &Camera::orthographic, &Camera::orthographic)
      .Property<float>("orthographicSize", &Camera::orthographicSize, &Camera::orthographicSize)
      .Property<float>("depth", &Camera::depth, &Camera::depth)
      .Property<float>("nearClipPlane", &Camera::nearClipPlane, &Camera::nearClipPlane)
      .Property<float>("farClipPlane", &Camera::farClipPlane, &Camera::farClipPlane)
      .Method("WorldToScreenPoint", +[](Camera& c, Vector3 world) {
        const std::optional<Vector3> p = c.WorldToScreenPoint(world, Screen::width(), Screen::height());
        return p ? *p : Vector3{0, 0, -1};
      });

  registry.Component<Light, Behaviour>("Hotshell.Engine.Light", kEngineCore)
      .Property<LightType>("type", &Light::type, &Light::type).EnumType("Hotshell.Engine.LightType")
      .Property<Color>("color", &Light::color, &Light::color)
      .Property<float>("intensity", &Light::intensity, &Light::intensity)
      .Property<float>("range", &Light::range, &Light::range)
      .Property<float>("spotAngle", &Light::spotAngle, &Light::spotAngle)
      .Property<LightShadows>("shadows", &Light::shadows, &Light::shadows).EnumType("Hotshell.Engine.LightShadows")
      .StaticProperty<Color>("ambientLight", &Light::ambientLight, &Light::ambientLight);

  registry.Component<MeshFilter, Component>("Hotshell.Engine.MeshFilter", kEngineCore)
      .Property("mesh", [](MeshFilter& f) { return Ref<Mesh>(f.mesh().get()); },
                [](MeshFilter& f, Ref<Mesh> m) { f.mesh(Shared(m)); }, false)
      .Property<std::string>("meshPath", &MeshFilter::meshPath, &MeshFilter::meshPath);

  registry.Component<Renderer, Behaviour>("Hotshell.Engine.Renderer", kEngineCore)
      .NotAddable()
      .Property<bool>("receiveShadows", &Renderer::receiveShadows, &Renderer::receiveShadows)
      .Property<ShadowCastingMode>("shadowCastingMode", &Renderer::shadowCastingMode, &Renderer::shadowCastingMode)
      .EnumType("Hotshell.Engine.ShadowCastingMode")
      .Property<Color>("color", &Renderer::color, &Renderer::color)
      .Property<std::string>("texturePath", &Renderer::texturePath, &Renderer::texturePath);
  registry.Component<MeshRenderer, Renderer>("Hotshell.Engine.MeshRenderer", kEngineCore);

  registry.Component<SkinnedMeshRenderer, Renderer>("Hotshell.Engine.SkinnedMeshRenderer", kEngineCore)
      .Property("sharedMesh", [](SkinnedMeshRenderer& r) { return Ref<Mesh>(r.sharedMesh().get()); },
                [](SkinnedMeshRenderer& r, Ref<Mesh> m) { r.sharedMesh(Shared(m)); }, false)
      .Property<std::string>("meshPath", &SkinnedMeshRenderer::meshPath, &SkinnedMeshRenderer::meshPath)
      .Property("rootBone", [](SkinnedMeshRenderer& r) { return r.rootBone(); },
                [](SkinnedMeshRenderer& r, Transform* t) { r.rootBone(t); })
      .ReadOnly("boneCount", &SkinnedMeshRenderer::boneCount)
      .Method("AddBone", &SkinnedMeshRenderer::AddBone)
      .Method("ClearBones", &SkinnedMeshRenderer::ClearBones);

  registry.Component<TextMesh, Component>("Hotshell.Engine.TextMesh", kEngineCore)
      .Property<std::string>("text", &TextMesh::text, &TextMesh::text)
      .Property<float>("offsetZ", &TextMesh::offsetZ, &TextMesh::offsetZ)
      .Property<float>("characterSize", &TextMesh::characterSize, &TextMesh::characterSize)
      .Property<float>("lineSpacing", &TextMesh::lineSpacing, &TextMesh::lineSpacing)
      .Property<float>("tabSize", &TextMesh::tabSize, &TextMesh::tabSize)
      .Property<int>("fontSize", &TextMesh::fontSize, &TextMesh::fontSize)
      .Property<TextMeshAnchor>("anchor", &TextMesh::anchor, &TextMesh::anchor).EnumType("Hotshell.Engine.TextAnchor")
      .Property<TextMeshAlignment>("alignment", &TextMesh::alignment, &TextMesh::alignment)
      .EnumType("Hotshell.Engine.TextAlignment")
      .Property<Color>("color", &TextMesh::color, &TextMesh::color);
}

}  // namespace hotshell
