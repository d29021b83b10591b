/*
 * Builds object trees from JSON templates and scene files, then checks references, error messages,
 * scene changes and transform arithmetic. Registering the test components lets the loader create
 * them by type name and set their fields from JSON. The template tests write a resource, load it
 * and instantiate it, or parse the text directly, while the later transform tests build their
 * objects in code. A type has to be registered before a template that names it can be
 * instantiated.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/engine_fixture.h"

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/transform.h"

namespace hotshell {
namespace {

class Linker : public Behaviour {
 public:
  Ref<GameObject> target;
  Ref<Linker> peer;
  std::string label;
  int count = 0;
  float speed = 0;
  bool flag = false;
  std::vector<std::string> names;
};

// Busy is 3, not 1, so reading a name as its position in the list would give a wrong value.
enum class Mood { Calm = 0, Busy = 3 };

class Moody : public Behaviour {
 public:
  Mood mood = Mood::Calm;
};

HOTSHELL_REGISTER_TYPES(SceneTestTypes) {
  // The template below names this type both in full and as plain Linker, and both find it.
  registry.Component<Linker, Behaviour>("Tests.Linker", "Tests.dll")
      .Field("target", &Linker::target)
      .Field("peer", &Linker::peer)
      .Field("label", &Linker::label)
      .Field("count", &Linker::count)
      .Field("speed", &Linker::speed)
      .Field("flag", &Linker::flag)
      .Field("names", &Linker::names);
  registry.AddEnum({"Tests.Mood", {{"Calm", 0}, {"Busy", 3}}});
  // The name has to match the enum's registration above, through which the JSON text Busy becomes
  // the value 3.
  registry.Component<Moody, Behaviour>("Tests.Moody", "Tests.dll").Field("mood", &Moody::mood).EnumType("Tests.Mood");
}

// Ids are shared by objects and components: 1 and 3 are objects, 2 and 4 are Linkers. Refs 3 and 4
// point forward to things declared later, so they cannot be resolved until those have been
// created.
const char* kTemplate = R"({"objects": [
  {"id": 1, "name": "Root", "components": [
     {"type": "Transform", "fields": {"localPosition": [1, 2, 3]}},
     {"id": 2, "type": "Tests.Linker", "fields": {"target": {"ref": 3}, "peer": {"ref": 4}, "label": "加载",
                                                  "count": 5, "speed": 1.5, "flag": true, "names": ["a", "b"]}}],
   "children": [
     {"id": 3, "name": "Child", "active": false, "layer": 5, "tag": "Player", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [10, 20]}},
        {"id": 4, "type": "Linker", "fields": {"target": null}},
        {"type": "Tests.Moody", "fields": {"mood": "Busy"}}]}]}]})";

class Scenes : public testing::EngineTest {};

TEST_F(Scenes, InstantiateResolvesReferencesToItsOwnCopies) {
  WriteResource("Prefab/Thing.prefab", kTemplate);
  auto prefab = Resources::Load("Prefab/Thing");
  ASSERT_TRUE(prefab);
  GameObject* a = Instantiate(prefab);
  // A second copy shows that ref 3 leads to each copy's own child, not to one shared between them.
  GameObject* b = Instantiate(prefab);
  auto* la = a->GetComponent<Linker>();
  auto* lb = b->GetComponent<Linker>();
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(la->target.get(), a->transform()->GetChild(0)->gameObject());
  EXPECT_EQ(lb->target.get(), b->transform()->GetChild(0)->gameObject());
  EXPECT_EQ(la->peer.get(), a->transform()->GetChild(0)->gameObject()->GetComponent<Linker>());
  EXPECT_EQ(la->label, "加载");
  EXPECT_EQ(la->count, 5);
  EXPECT_FLOAT_EQ(la->speed, 1.5f);
  EXPECT_TRUE(la->flag);
  EXPECT_EQ(la->names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a->transform()->localPosition(), (Vector3{1, 2, 3}));
  GameObject* child = la->target.get();
  EXPECT_FALSE(child->activeSelf());
  EXPECT_EQ(child->layer(), 5);
  EXPECT_EQ(child->tag(), "Player");
  auto* rect = dynamic_cast<RectTransform*>(child->transform());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->sizeDelta(), (Vector2{10, 20}));
  EXPECT_EQ(child->GetComponent<Moody>()->mood, Mood::Busy);
  EXPECT_EQ(Resources::Load("Prefab/Missing"), nullptr);
}

TEST_F(Scenes, MalformedFilesNameTheFileAndTheMember) {
  struct Case {
    const char* text;
    const char* member;
  } cases[] = {
      {R"({"objects": [{"components": []}]})", "objects[0].name"},
      {R"({"objects": [{"name": "x", "components": [{"type": "Tests.Linker", "fields": {"count": "5"}}]}]})",
       "objects[0].components[0].fields.count"},
      {R"({"objects": [{"name": "x", "components": [{"type": "Tests.Linker", "fields": {"nope": 1}}]}]})",
       "objects[0].components[0].fields.nope"},
      {R"({"objects": [{"name": "x", "components": [{"type": "Tests.Linker", "fields": {"target": {"ref": 9}}}]}]})",
       "objects[0].components[0].fields.target"},
      {R"({"objects": [{"id": 1, "name": "x", "children": [{"id": 1, "name": "y"}]}]})", "objects[0].children[0].id"},
      {R"({"objects": [{"name": "x", "layer": 40}]})", "objects[0].layer"},
      {R"({"objects": 3})", "objects"},
      {R"([1])", "expected a JSON object"},
  };
  for (const auto& c : cases) {
    WriteResource("Prefab/Bad.prefab", c.text);
    // Every case reuses one path, so a template kept from the case before could hide the new text.
    Resources::UnloadUnusedAssets();
    try {
      // The error may come from the parse or from the instantiation; the test accepts either, as
      // long as it is a TemplateError.
      Instantiate(Resources::Load("Prefab/Bad"));
      ADD_FAILURE() << c.text;
    } catch (const TemplateError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Bad.prefab"), std::string::npos) << what;
      EXPECT_NE(what.find(c.member), std::string::npos) << what;
    }
  }
}

// A few kilobytes of downloaded template can nest children deeply enough to exhaust the stack.
TEST_F(Scenes, DeepNestingIsRefusedWithAnErrorNamingTheFile) {
  // Makes a single chain: depth - 1 wrapping objects and one leaf, so nested(3) has three levels.
  auto nested = [](int depth) {
    std::string text = R"({"objects": [)";
    for (int i = 1; i < depth; ++i) text += R"({"name": "n", "children": [)";
    text += R"({"name": "leaf"})";
    for (int i = 1; i < depth; ++i) text += "]}";
    return text + "]}";
  };
  const auto deepest = Template::Parse(nested(512), "Ok.prefab");
  GameObject* root = Instantiate(deepest);
  int depth = 1;
  for (Transform* t = root->transform(); t->childCount() > 0; t = t->GetChild(0)) ++depth;
  EXPECT_EQ(depth, 512);
  // 513 is the first depth past the limit; 50000 shows that the refusal comes before the nesting
  // can use up the stack.
  for (int tooDeep : {513, 50000}) {
    try {
      Template::Parse(nested(tooDeep), "Deep.prefab");
      ADD_FAILURE() << tooDeep;
    } catch (const TemplateError& e) {
      EXPECT_EQ(std::string(e.what()), "Deep.prefab: objects: children nested deeper than 512 levels");
    }
  }
}

TEST_F(Scenes, LoadingASceneReplacesTheLoadedOnesAndKeepsSurvivors) {
  WriteResource("First.scene", R"({"objects": [{"name": "Keeper", "children": [{"name": "Inner"}]}, {"name": "Gone"}]})");
  WriteResource("Second.scene", R"({"objects": [{"name": "New1"}, {"name": "New2"}]})");
  SceneManager::LoadScene("First");
  GameObject* inner = GameObject::Find("Inner");
  ASSERT_NE(inner, nullptr);
  SurviveSceneChanges(inner);  // the whole root survives
  // A Ref turns false when its object is destroyed, so it can be tested after the load, where a
  // raw pointer would dangle.
  Ref<GameObject> gone(GameObject::Find("Gone"));
  SceneManager::LoadScene("Second");
  EXPECT_FALSE(gone);
  // Survivors live in a scene of their own, which is counted and listed after the loaded one.
  ASSERT_EQ(SceneManager::sceneCount(), 2);
  EXPECT_EQ(SceneManager::GetSceneAt(0)->name(), "Second");
  auto roots = SceneManager::GetSceneAt(0)->GetRootGameObjects();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]->name(), "New1");
  EXPECT_EQ(roots[1]->name(), "New2");
  EXPECT_TRUE(SceneManager::GetSceneAt(1)->isSurvivors());
  EXPECT_NE(GameObject::Find("Keeper/Inner"), nullptr);
  EXPECT_THROW(SceneManager::LoadScene("NoSuchScene"), TemplateError);
}

TEST_F(Scenes, SiblingOrderAndReparenting) {
  GameObject* parent = GameObject::Create("P");
  GameObject* a = GameObject::Create("a");
  GameObject* b = GameObject::Create("b");
  a->transform()->SetParent(parent->transform());
  b->transform()->SetParent(parent->transform());
  b->transform()->SetSiblingIndex(0);
  EXPECT_EQ(parent->transform()->GetChild(0), b->transform());
  EXPECT_EQ(a->transform()->GetSiblingIndex(), 1);
  parent->transform()->localPosition({10, 0, 0});
  parent->transform()->localEulerAngles({0, 0, 90});
  a->transform()->localPosition({1, 0, 0});
  // The parent's quarter turn takes (1, 0, 0) to (0, 1, 0), and its position adds 10 to x, giving
  // (10, 1, 0).
  const Vector3 world = a->transform()->position();
  EXPECT_NEAR(world.x, 10, 1e-4);
  EXPECT_NEAR(world.y, 1, 1e-4);
  a->transform()->Translate({1, 0, 0});  // along its own x, which the parent turned to world y
  EXPECT_NEAR(a->transform()->position().y, 2, 1e-4);
  a->transform()->SetParent(nullptr);  // keeps its world position
  EXPECT_NEAR(a->transform()->position().y, 2, 1e-4);
  EXPECT_EQ(parent->transform()->childCount(), 1);
}

TEST(EulerAngles, RoundTrip) {
  // Several angle triples can describe one rotation. These have x below 90 and no negative angle,
  // so they come back as given: 350 returns as 350, not -10.
  for (Vector3 e : {Vector3{0, 0, 0}, Vector3{30, 45, 60}, Vector3{10, 200, 350}, Vector3{0, 90, 0}}) {
    const Vector3 back = Quaternion::Euler(e).eulerAngles();
    EXPECT_NEAR(back.x, e.x, 1e-2);
    EXPECT_NEAR(back.y, e.y, 1e-2);
    EXPECT_NEAR(back.z, e.z, 1e-2);
  }
}

// World positions are cached: every change above a transform (a move, a turn, a scale, a new
// parent) must reach it, however deep it sits and whether it was asked before or not.
TEST_F(Scenes, WorldTransformsFollowEveryChangeAbove) {
  GameObject* a = GameObject::Create("A");
  GameObject* b = GameObject::Create("B");
  GameObject* leaf = GameObject::Create("Leaf");
  leaf->transform()->SetParent(b->transform());
  b->transform()->SetParent(a->transform());
  leaf->transform()->localPosition({1, 0, 0});
  struct Case {
    const char* what;
    std::function<void()> change;
    Vector3 expected;
  };
  // The changes add up, so their order matters. Scaling by 2 puts the leaf at (0, 5, 0) + (2, 0,
  // 0); the quarter turn makes that offset (0, 2, 0), hence (0, 7, 0). In the last case B keeps
  // the local position (0, 5, 0), turn and scale it got at the root: A, turned and at x = 100,
  // puts B at x = 95, and the two turns together make the leaf's offset -2, hence 93.
  const Case cases[] = {
      {"as built", [] {}, {1, 0, 0}},
      {"grandparent moved", [&] { a->transform()->localPosition({0, 5, 0}); }, {1, 5, 0}},
      {"parent scaled", [&] { b->transform()->localScale({2, 2, 2}); }, {2, 5, 0}},
      {"grandparent turned", [&] { a->transform()->localEulerAngles({0, 0, 90}); }, {0, 7, 0}},
      {"parent moved to the root, world kept", [&] { b->transform()->SetParent(nullptr); }, {0, 7, 0}},
      {"old grandparent moved after", [&] { a->transform()->localPosition({100, 0, 0}); }, {0, 7, 0}},
      {"parent under the old grandparent, local kept", [&] { b->transform()->SetParent(a->transform(), false); },
       {93, 0, 0}},
  };
  for (const Case& c : cases) {
    c.change();
    // Reading the position in every case fills the cache, so the next change would expose a stale
    // value.
    const Vector3 p = leaf->transform()->position();
    EXPECT_NEAR(p.x, c.expected.x, 1e-4) << c.what;
    EXPECT_NEAR(p.y, c.expected.y, 1e-4) << c.what;
    EXPECT_NEAR(p.z, c.expected.z, 1e-4) << c.what;
  }
}

}  // namespace
}  // namespace hotshell
