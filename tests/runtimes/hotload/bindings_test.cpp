/*
 * Drives the engine from Lua and checks it from both sides: scripts assert on what they read back,
 * then C++ looks at the same objects, logs and settings. Prefabs and scenes are written as JSON
 * resources first, because the scripts load them by path. LuaText runs a chunk and hands back its
 * result as text: "ok", a list of events in the order they were heard, or the messages that pcall
 * caught. The later tests use that last form to pin the wording of errors raised where Lua values
 * cross into native code.
 */
#include "runtimes/hotload/fixture.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/world/camera.h"
#include "support/images.h"

namespace hotshell::testing {
namespace {

class BindingsTest : public HotloadTest {
 protected:
  // The override hides the base fixture's SetUp, so without the explicit call that preparation
  // would be skipped. Metadata is loaded after it, and before the body of each test in this suite.
  void SetUp() override {
    HotloadTest::SetUp();
    LoadAllMetadata();
  }
};

TEST_F(BindingsTest, EngineBasicsAreReachableFromLua) {
  // Both files must be written before the script runs, since it loads them midway. It names them
  // without their extensions: Prefab/Box finds Prefab/Box.prefab and Level finds Level.scene.
  WriteResource("Prefab/Box.prefab", R"({"objects":[{"name":"Box"}]})");
  WriteResource("Level.scene", R"({"objects":[{"name":"Floor"}]})");
  // The position adds up as (1, 2, 3) + (1, 0, 0) + (0, 1, 0) = (2, 3, 3); the object is not
  // rotated, so moving in its own space or in the world gives the same sum. The order near the end
  // matters: Find passes over inactive objects, so Hero2 is gone from it after SetActive(false),
  // and LoadScene has swapped the scene by the time it returns, so the next line finds Floor and
  // sees the old object dead.
  EXPECT_EQ(LuaText(R"(
    local E = Hotshell.Engine
    local go = E.GameObject.Create("Hero")
    assert(go.name == "Hero" and go.activeSelf)
    go.name = "Hero2"
    local t = go.transform
    t.position = E.Vector3(1, 2, 3)
    t:Translate(E.Vector3(1, 0, 0))                  -- overloads by argument count
    t:Translate(E.Vector3(0, 1, 0), E.Space.World)
    assert(t.position == E.Vector3(2, 3, 3), tostring(t.position))
    local child = E.GameObject.Create("Child")
    child.transform:SetParent(t)
    assert(child.transform.parent == t and t.childCount == 1 and t:GetChild(0) == child.transform)

    local gauge = go:AddComponent("Tests.Gauge")
    assert(go:GetComponent(Tests.Gauge) == gauge, "a type table names its type")
    assert(gauge.gameObject == go and gauge:Bump(3) == 3 and gauge.level == 3)
    gauge.label = "set from Lua"
    assert(Tests.Gauge.Twice("ab") == "abab")

    E.Debug.Log("frame " .. E.Time.frameCount)
    E.Debug.LogWarning("careful")
    print("printed", 1, true)
    E.Time.timeScale = 0.5

    local box = E.Object.Instantiate(E.Resources.Load("Prefab/Box"))
    assert(box.name == "Box")
    E.Object.DestroyImmediate(box)
    assert(not alive(box))
    go:SetActive(false)
    assert(E.GameObject.Find("Hero2") == nil)
    E.SceneManager.LoadScene("Level")
    assert(E.GameObject.Find("Floor") ~= nil and not alive(go))
    return "ok")"),
            "ok");
  // Lua's print lands among the plain log lines with its arguments joined by tabs, while the
  // warning is kept apart under its own type. The counter reads 0 as no frame has run yet.
  EXPECT_EQ(Logged(), (std::vector<std::string>{"frame 0", "printed\t1\ttrue"}));
  EXPECT_EQ(Logged(LogType::Warning), std::vector<std::string>{"careful"});
  // Also shows that the scale set by the script outlives the scene load that came after it.
  EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f);
  // The expected value is computed by the C++ operators rather than written out, so rounding in
  // the rotation cannot make the two sides differ as long as Lua goes through the same maths.
  EXPECT_EQ(Lua("return Hotshell.Engine.Quaternion.Euler(0, 90, 0) * Hotshell.Engine.Vector3(1, 0, 0)"),
            Value(Quaternion::Euler(0, 90, 0) * Vector3{1, 0, 0}))
      << "rotations are the engine's";
}

// What the component inspectors edit on the widget kinds, read and written by a code image.
TEST_F(BindingsTest, CodeImagesReadAndWriteTheWidgetKindsMembers) {
  // The texture is 8 pixels a side, so that the borders of 2 and 3 used below still leave a middle
  // part to the sliced sprite.
  resources.Write("UI/dot.png", AsText(EncodePng(8, 8, [](int, int) { return Color{1, 1, 1, 1}; })));
  // Members left out here (fillCenter, raycastTarget, supportRichText, fontStyle) start at their
  // defaults. The script asserts those first, so that its later assignments are real changes.
  WriteResource("Prefab/Form.prefab", R"({"objects":[{"name":"Form","ui":true,"components":[
      {"type":"Hotshell.UI.Image","fields":{"type":"Sliced","sprite":{"texture":"UI/dot.png","border":[2,3,2,3]}}},
      {"type":"Hotshell.UI.Text","fields":{"text":"<b>x</b>"}},
      {"type":"Hotshell.UI.InputField"},
      {"type":"Hotshell.UI.Slider","fields":{"minValue":-5,"maxValue":5}}]}]})");
  // The slider runs from -5 to 5, so 9 is stored as 5. Lowering maxValue to 1 pulls the stored
  // value down with it, and normalizedValue is then (1 + 5) / (1 + 5) = 1.
  EXPECT_EQ(LuaText(R"(
    local E, UI = Hotshell.Engine, Hotshell.UI
    local form = E.Object.Instantiate(E.Resources.Load("Prefab/Form"))
    local image, text = form:GetComponent("Hotshell.UI.Image"), form:GetComponent("Hotshell.UI.Text")
    local field, slider = form:GetComponent("Hotshell.UI.InputField"), form:GetComponent("Hotshell.UI.Slider")
    assert(image.sprite.border == E.Vector4(2, 3, 2, 3), tostring(image.sprite.border))
    assert(image.type == UI.ImageType.Sliced and image.fillCenter and image.raycastTarget)
    image.fillCenter = false
    image.raycastTarget = false
    assert(text.supportRichText and text.fontStyle == UI.FontStyle.Normal)
    text.fontStyle = UI.FontStyle.BoldAndItalic
    text.supportRichText = false
    field.contentType = UI.ContentType.Password
    field.lineType = UI.LineType.MultiLineNewline
    field.readOnly = true
    slider.value = 9
    assert(slider.value == 5 and slider.minValue == -5 and slider.maxValue == 5)
    slider.maxValue = 1
    assert(slider.value == 1 and slider.normalizedValue == 1, tostring(slider.value))
    return "ok")"),
            "ok");
  // The instance goes by the prefab's own name, with nothing added to it. Reading through the C++
  // getters from here on proves that the script's writes reached the native components and did not
  // merely stick to a Lua-side object.
  GameObject* form = GameObject::Find("Form");
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->GetComponent<Image>()->fillCenter());
  EXPECT_FALSE(form->GetComponent<Image>()->raycastTarget());
  EXPECT_EQ(form->GetComponent<Text>()->fontStyle(), FontStyle::BoldAndItalic);
  EXPECT_FALSE(form->GetComponent<Text>()->supportRichText());
  EXPECT_EQ(form->GetComponent<InputField>()->contentType(), ContentType::Password);
  EXPECT_EQ(form->GetComponent<InputField>()->lineType(), LineType::MultiLineNewline);
  EXPECT_TRUE(form->GetComponent<InputField>()->readOnly());
}

// Code adds and removes run-time listeners of every widget event; what the template stores stays.
TEST_F(BindingsTest, CodeImagesListenToWidgetEvents) {
  // The button's stored listener points at the component with id 2, the toggle, and calls its
  // Click. Pressing the button therefore flips the toggle, which raises the toggle's own event in
  // turn.
  WriteResource("Prefab/Panel.prefab", R"({"objects":[{"name":"Panel","ui":true,"components":[
      {"type":"RectTransform"},
      {"type":"Hotshell.UI.Button","fields":{"onClick":[{"target":{"ref":2},"method":"Click"}]}},
      {"id":2,"type":"Hotshell.UI.Toggle"},
      {"type":"Hotshell.UI.Slider"},
      {"type":"Hotshell.UI.InputField"}]}]})");
  // The first press gives "toggle true,click,click2": the flip is reported before the button's
  // run-time listeners are reached. With clicked removed, the second gives "toggle false,click2".
  // After RemoveAllListeners the third gives just "toggle true", from the stored listener. The
  // three assignments then report "toggle false", "slider 0.5" and "field hi", so setting a value
  // from code raises its event too.
  EXPECT_EQ(LuaText(R"(
    local E = Hotshell.Engine
    local panel = E.Object.Instantiate(E.Resources.Load("Prefab/Panel"))
    local button, toggle = panel:GetComponent("Hotshell.UI.Button"), panel:GetComponent("Hotshell.UI.Toggle")
    local slider, field = panel:GetComponent("Hotshell.UI.Slider"), panel:GetComponent("Hotshell.UI.InputField")
    local heard = {}
    local function clicked() heard[#heard + 1] = "click" end
    button.onClick:AddListener(clicked)
    button.onClick:AddListener(function() heard[#heard + 1] = "click2" end)
    toggle.onValueChanged:AddListener(function(on) heard[#heard + 1] = "toggle " .. tostring(on) end)
    slider.onValueChanged:AddListener(function(v) heard[#heard + 1] = "slider " .. v end)
    field.onValueChanged:AddListener(function(t) heard[#heard + 1] = "field " .. t end)
    button:Click()
    button.onClick:RemoveListener(clicked)  -- the same function, though handed over anew
    button:Click()
    button.onClick:RemoveAllListeners()
    button:Click()
    toggle.isOn = not toggle.isOn
    slider.value = 0.5
    field.text = "hi"
    local ok, err = pcall(function() button.onClick:AddListener(42) end)
    assert(not ok, "a number is no listener")
    return table.concat(heard, ","))"),
            // The stored listener (the toggle's Click) runs first at each click, and stays.
            "toggle true,click,click2,toggle false,click2,toggle true,toggle false,slider 0.5,field hi");
}

TEST_F(BindingsTest, NativeFailuresBecomeLuaErrors) {
  // The script looks this object up by name, so it has to exist before the chunk runs.
  GameObject::Create("G")->AddComponent<Gauge>();
  const std::string errors = LuaText(R"(
    local g = Hotshell.Engine.GameObject.Find("G"):GetComponent("Tests.Gauge")
    local out = {}
    local function try(f) local ok, err = pcall(f); out[#out + 1] = ok and "no error" or err end
    try(function() g:Explode() end)
    try(function() g:Bump("many") end)
    try(function() return g.nothing end)
    try(function() g.Bump(2) end)
    try(function() g.gameObject = nil end)
    try(function() g:Fetch("url", {1, 2}, nil) end)
    return table.concat(out, "\n"))");
  // Arguments are counted without the object before the colon: "many" is argument 1 of Bump, and
  // the table is argument 2 of Fetch. In g.Bump(2) the dot passes no object, so 2 stands where the
  // object should be, and the message shows the colon form instead.
  EXPECT_EQ(errors,
            "test:5: Tests.Gauge.Explode: kaboom\n"
            "test:6: Tests.Gauge.Bump: argument 1: expected an integer\n"
            "test:7: Tests.Gauge has no member 'nothing'\n"
            "test:8: Tests.Gauge.Bump is called on an object: obj:Bump(...)\n"
            "test:9: Tests.Gauge.gameObject is read-only\n"
            "test:10: Tests.Gauge.Fetch: argument 2: a table cannot be passed to native code");
}

// A number crossing into C++ is checked once, at the boundary: no NaN, no infinity, nothing past
// a float's range for a float; the error names the member and the value, and nothing changes.
TEST_F(BindingsTest, NumbersAreCheckedWhereTheyCrossIntoNativeCode) {
  auto* camera = GameObject::Create("C")->AddComponent<Camera>();
  camera->fieldOfView(50);
  // The largest float is about 3.4e38. So 1e39 is finite as a Lua number but would become infinity
  // as a float, and is refused, while 3e38 gets through to the setter.
  const std::string errors = LuaText(R"(
    local E = Hotshell.Engine
    local c = E.GameObject.Find("C"):GetComponent("Hotshell.Engine.Camera")
    local out = {}
    local function try(f) local ok, err = pcall(f); out[#out + 1] = ok and "no error" or err end
    try(function() c.fieldOfView = 0/0 end)
    try(function() c.fieldOfView = math.huge end)
    try(function() c.fieldOfView = 1e39 end)
    try(function() c.transform.position = E.Vector3(0, 1e39, 0) end)
    try(function() return E.Quaternion.Euler(0, -1e39, 0) end)
    try(function() c.fieldOfView = 3e38 end)
    return table.concat(out, "\n"))");
  // The first entry stops before the value because the spelling of NaN differs between platforms.
  // The vector is refused when it is assigned, which is why that message names the property and
  // then the component, y.
  const std::vector<std::string> expected = {
      "Hotshell.Engine.Camera.fieldOfView: expected a finite number within a float's range, not ",
      "Hotshell.Engine.Camera.fieldOfView: expected a finite number within a float's range, not inf",
      "Hotshell.Engine.Camera.fieldOfView: expected a finite number within a float's range, not 1e+39",
      "Hotshell.Engine.Transform.position: the value's y: expected a finite number within a float's range, not 1e+39",
      "bad argument #2",
      "no error",  // within range: the setter's own clamp applies
  };
  std::vector<std::string> lines;
  // Splits at line breaks and keeps the last piece, which has none after it. For "a\nb" (size 3)
  // the pieces start at 0 and 2; the next start is 4, past the size, and the loop ends.
  for (size_t at = 0, end; at <= errors.size(); at = end + 1) {
    end = std::min(errors.find('\n', at), errors.size());
    lines.push_back(errors.substr(at, end - at));
  }
  // Stops the test on a mismatch, since the loop below indexes lines by the positions in expected.
  ASSERT_EQ(lines.size(), expected.size()) << errors;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
  // The last assignment, 3e38, was accepted and then clamped, so the camera ends at its maximum
  // rather than at the 50 it started with.
  EXPECT_FLOAT_EQ(Camera::kMaxFieldOfView, camera->fieldOfView());
}

// A member's own range is refused like a number the boundary refuses: one Lua error naming the
// member, the range and the value, and the member keeps what it had.
TEST_F(BindingsTest, RangeRulesOfMembersRaiseTheBoundarysError) {
  struct Case {
    const char* assignment;
    const char* error;
  };
  // Bounds and values are not printed alike: the startSpeed limits read 1e+06 while the refused
  // 2e6 reads 2000000. NaN fails the finite-number check, so the volume case gets that message and
  // not one about a range.
  const Case cases[] = {
      {"E.Time.timeScale = -1", "Hotshell.Engine.Time.timeScale: expected a number of 0 or more, not -1"},
      {"animator.speed = -0.5", "Hotshell.Engine.Animator.speed: expected a number of 0 or more, not -0.5"},
      {"particles.duration = 5000", "Hotshell.Engine.ParticleSystem.duration: expected a number from 0.05 to 3600, not 5000"},
      {"particles.shapeAngle = -1", "Hotshell.Engine.ParticleSystem.shapeAngle: expected a number from 0 to 90, not -1"},
      {"particles.startSpeed = 2e6", "Hotshell.Engine.ParticleSystem.startSpeed: expected a number from -1e+06 to 1e+06, not 2000000"},
      {"go.layer = 32", "Hotshell.Engine.GameObject.layer: expected an integer from 0 to 31, not 32"},
      {"source.volume = 0/0", "Hotshell.Engine.AudioSource.volume: expected a finite number within a float's range, not "},
  };
  // These names are globals on purpose: the cases below run as separate chunks, and locals would
  // be gone by then. The members get distinct starting values, so a write to the wrong one would
  // show at the end.
  Lua(R"(
    E = Hotshell.Engine
    go = E.GameObject.Create("R")
    animator = go:AddComponent("Hotshell.Engine.Animator")
    particles = go:AddComponent("Hotshell.Engine.ParticleSystem")
    source = go:AddComponent("Hotshell.Engine.AudioSource")
    E.Time.timeScale = 2; animator.speed = 3; particles.duration = 4; particles.shapeAngle = 5
    particles.startSpeed = 6; source.volume = 0.25; go.layer = 7)");
  for (const Case& c : cases) {
    // A case becomes a chunk of its own, such as: local ok, err = pcall(function() go.layer = 32
    // end) return ok and 'no error' or err. An assignment that is wrongly accepted thus yields "no
    // error" and fails the match.
    const std::string error =
        LuaText(std::string("local ok, err = pcall(function() ") + c.assignment + " end) return ok and 'no error' or err");
    EXPECT_NE(error.find(c.error), std::string::npos) << c.assignment << ": " << error;
  }
  // After seven refusals the members still hold what the setup chunk gave them.
  EXPECT_EQ(LuaText("return string.format('%g %g %g %g %g %g', E.Time.timeScale, animator.speed, particles.duration, "
                    "particles.shapeAngle, particles.startSpeed, source.volume) .. ' ' .. go.layer"),
            "2 3 4 5 6 0.25 7");
}

}  // namespace
}  // namespace hotshell::testing
