// [SECTION] Memory and DrawCall
// [SECTION] System, Screen, Quality, Environment
//
// Each panel is a heading row and a boxed body, with all values read anew on every pass.
#include <fmt/format.h>

#include "features/debugger/debugger.h"

#include "engine/application.h"
#include "engine/resources.h"

namespace hotshell {

namespace {

// Draws the information tabs in immediate mode: a panel method prints current values as labels and
// acts on a button click within the same call. Heading and ButtonRow each open and close their own
// horizontal group, which keeps the layout calls paired. Panels with buttons draw them after
// closing the boxed body, so an action runs outside that group. A level or screen mode changed by
// a click therefore appears in the labels on a later pass, since they were drawn before it.
void Heading(const std::string& text, const gui::Style& style) {
  gui::BeginHorizontal();
  gui::Label(text, style);
  gui::EndHorizontal();
}

// Megabytes of 10^6 bytes, truncated.
std::string Megabytes(int64_t bytes) { return fmt::format("{0}MB", bytes / 1000000); }

// A null style selects the button overload that takes none. The click is returned only after the
// group is closed, so the caller's action cannot leave the row open.
bool ButtonRow(const std::string& text, const gui::Style* style = nullptr) {
  gui::BeginHorizontal();
  const bool clicked = style ? gui::Button(text, *style) : gui::Button(text);
  gui::EndHorizontal();
  return clicked;
}

}  // namespace

// [SECTION] Memory and DrawCall

void Debugger::MemoryGUI() {
  Heading("内存信息", biggerFontStyle);
  // One reading supplies all five figures, so they belong together.
  const MemoryStats m = Memory::Read();
  gui::BeginVertical(gui::skin().box);
  // The division drops the remainder: 1,999,999 bytes reads as 1MB, and anything under a million
  // as 0MB.
  gui::Label("总内存：" + Megabytes(m.totalReserved), biggerFontStyle);
  gui::Label("已占用内存：" + Megabytes(m.totalAllocated), biggerFontStyle);
  gui::Label("空闲中内存：" + Megabytes(m.idleReserved), biggerFontStyle);
  gui::Label("总Mono堆内存：" + Megabytes(m.scriptHeapSize), biggerFontStyle);
  gui::Label("已占用Mono堆内存：" + Megabytes(m.scriptHeapUsed), biggerFontStyle);
  gui::EndVertical();
  if (ButtonRow("卸载未使用的资源")) Resources::UnloadUnusedAssets();
  if (ButtonRow("使用GC垃圾回收")) Memory::CollectScriptGarbage();
}

void Debugger::DrawCallGUI() {
  Heading("DrawCall信息", biggerFontStyle);
  _scrollSystemView = gui::BeginScrollView(_scrollSystemView, gui::skin().box);
  // A fixed notice that draw call figures cannot be shown on a real device; no statistic is read.
  gui::Label("真机无法显示DrawCall信息");
  gui::EndScrollView();
}

// [SECTION] System, Screen, Quality, Environment

void Debugger::SystemGUI() {
  Heading("System Information", labelStyle);
  _scrollSystemView = gui::BeginScrollView(_scrollSystemView, gui::skin().box);
  gui::EndScrollView();
}

void Debugger::ScreenGUI() {
  Heading("Screen Information", labelStyle);
  gui::BeginVertical(gui::skin().box);
  gui::Label(fmt::format("DPI：{0}", Screen::dpi()), labelStyle);
  gui::Label("分辨率：" + Screen::currentResolution().ToString(), labelStyle);
  gui::EndVertical();
  if (ButtonRow("全屏", &btnStyle)) {
    // The same size with the flag inverted: full screen and windowed trade places.
    const Resolution r = Screen::currentResolution();
    Screen::SetResolution(r.width, r.height, !Screen::fullScreen());
  }
}

void Debugger::QualityGUI() {
  Heading("Quality Information", labelStyle);
  const std::vector<std::string>& names = QualitySettings::names();
  const int level = QualitySettings::GetQualityLevel();
  const int count = static_cast<int>(names.size());
  // A level outside the list gives an empty name instead of indexing past the vector.
  const std::string name = level >= 0 && level < count ? names[static_cast<size_t>(level)] : std::string();
  // With six levels, 0 is marked lowest, 5 highest, and 1 to 4 get no mark. The lowest test comes
  // first, so a single level is marked lowest.
  const char* mark = level == 0 ? " [最低]" : level == count - 1 ? " [最高]" : "";
  gui::BeginVertical(gui::skin().box);
  gui::Label("图形质量：" + name + mark, labelStyle);
  gui::EndVertical();
  if (ButtonRow("降低一级图形质量", &btnStyle)) QualitySettings::DecreaseLevel();
  if (ButtonRow("提升一级图形质量", &btnStyle)) QualitySettings::IncreaseLevel();
}

void Debugger::EnvironmentGUI() {
  Heading("Environment Information", labelStyle);
  gui::BeginVertical(gui::skin().box);
  gui::Label("项目名称：" + Application::productName(), labelStyle);
  gui::Label("项目版本：" + Application::version(), labelStyle);
  gui::Label(Application::engineName() + "版本：" + Application::engineVersion(), labelStyle);
  gui::Label("公司名称：" + Application::companyName(), labelStyle);
  gui::EndVertical();
  if (ButtonRow("退出程序", &btnStyle)) Application::Quit();
}

}  // namespace hotshell
