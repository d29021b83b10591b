#pragma once
// Debugger: the in-game runtime debugger. One per app; the boot sequence makes a fresh one on every
// run with CreateInstance, replacing the one before. It captures the log stream, measures the frame
// rate and draws one draggable window: shrunk to a frame-rate button, or expanded to a tab bar over
// the selected tab's panel.
//
// The drawing is split by topic: debugger_window.cpp (window and tab bar), debugger_console.cpp
// (log capture and the console), debugger_panels.cpp (the information panels), debugger_scene_tab.cpp
// (the Scene tab: hierarchy and inspector; its model is DebuggerScene).
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "features/debugger/debug_type.h"
#include "features/debugger/debugger_scene.h"
#include "features/debugger/log_data.h"
#include "features/debugger/log_store.h"
#include "runtimes/gui.h"
#include "services/math.h"

namespace hotshell {

// How new debuggers open. The default is the shrunk window with the start filters; the command
// line can ask for the expanded window on a tab (for screenshots of a run).
struct DebuggerLaunch {
  bool expanded = false;
  DebugType tab = DebugType::Console;
  bool showInfoLog = false;
};

class Debugger : public Behaviour {
 public:
  // The field as it is, without a search: after ForceDestory it still names the destroyed
  // debugger, and the Ref reads as none.
  static Ref<Debugger> Instance() { return ms_instance; }
  static Debugger* CreateInstance();
  void ForceDestory();

  bool AllowDebugging = true;  // master switch of the window and the frame-rate measurement

  // Names of the modules whose types the debugger may enumerate: the shell's own, the engine's
  // main, core, UI and physics modules.
  static const std::set<std::string> RunTimeAssemblies;

  // The root objects of all loaded scenes, scene by scene in index order, into `result`.
  static void GetRootGameObjectsInAllScene(std::vector<GameObject*>& result);
  // Every registered type of the modules RunTimeAssemblies names, in registration order.
  static std::vector<const TypeInfo*> GetTypesInRunTimeAssemblies();

  DebuggerScene* debuggerScene() const { return _debuggerScene.get(); }  // none before Start

  static void Launch(const DebuggerLaunch& launch);  // applies to debuggers made from now on
  static const DebuggerLaunch& Launch();
  // For debuggers made from now on that open on the Scene tab, once it has rebuilt: select the
  // object at this path of names from a root ("Canvas/Loader/Slider"), optionally followed by ":"
  // and the short type name of one of its components. Until the object is there the tab rebuilds
  // once a frame and looks again. Empty: no selection.
  static void LaunchSelection(std::string select);
  static const std::string& LaunchSelection();

  // The entries the console keeps unless the settings key "debugger.maxLogEntries" says otherwise.
  static constexpr int64_t kDefaultMaxLogEntries = 200'000;
  int64_t logEntries() const { return _logInformations.end() - _logInformations.begin(); }
  int64_t droppedLogEntries() const { return _logInformations.dropped(); }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnGUI() override;
  bool NeedsUnseenGui() const override { return AllowDebugging && _expansion; }  // shrunk: one button
  void OnDestroy() override;
  void OnApplicationQuit() override;

 protected:
  static Ref<Debugger> ms_instance;
  virtual void OnQuit();  // run when the app quits

 private:
  // [Log capture and console] debugger_console.cpp
  void LogHandler(const std::string& condition, const std::string& stackTrace, LogType type);
  void ConsoleGUI();
  void FollowNewest(size_t rows);
  void FollowedTo(bool sentToEnd);
  const std::deque<int64_t>& ListedRows();

  // [Window] debugger_window.cpp
  void MakeStyles();
  void Expand();
  void ShrinkGUIWindow(int windowId);
  void ExpansionGUIWindow(int windowId);

  // [Scene tab] debugger_scene_tab.cpp
  struct TreeRow {
    const DebuggerNode* node;  // in its parent's list, which holds still during the pass
    int level;
  };
  void SceneGUI();
  void HierarchyGUI();
  void ListTreeRows();
  int SelectedTreeRow();
  void InspectorGUI();
  void OnDebuggerGameObjectGUI(const DebuggerNode& node, int level);
  void SearchResultGUI(const DebuggerNode& node);
  void SelectionToggle(const DebuggerNode& node);
  void GameObjectBox(const DebuggerNode& node);
  bool IsShownSelected(const DebuggerGameObject& node) const;
  template <class Draw>
  void RowsAroundSelection(int count, int selected, const Draw& draw);
  void ApplyLaunchSelection();

  // [Information panels] debugger_panels.cpp
  void MemoryGUI();
  void DrawCallGUI();
  void SystemGUI();
  void ScreenGUI();
  void QualityGUI();
  void EnvironmentGUI();

  DebugType _debugType = DebugType::Console;
  // At most maxLogEntries (the settings key "debugger.maxLogEntries", read when the debugger
  // starts), the oldest dropped and their number shown beside the counters.
  LogStore _logInformations{kDefaultMaxLogEntries};
  int64_t _currentLogIndex = -1;  // a position in _logInformations
  int _infoLogCount = 0;
  int _warningLogCount = 0;
  int _errorLogCount = 0;
  int _fatalLogCount = 0;
  bool _showInfoLog = false;
  bool _showWarningLog = true;
  bool _showErrorLog = true;
  bool _showFatalLog = true;
  std::unique_ptr<DebuggerScene> _debuggerScene;
  std::shared_ptr<Texture2D> _expandTexture;   // never set; no drawing uses them
  std::shared_ptr<Texture2D> _retractTexture;
  std::vector<DebuggerNode> _debuggerGameObjects;  // results of the hierarchy search
  std::vector<const TypeInfo*> _addComponents;     // results of the add-component search
  Vector2 _scrollSceneView;
  Vector2 _scrollInspectorView;
  Vector2 _scrollLogView;
  // debugger.followNewest: the list is held at its newest entry while the user leaves it at the
  // bottom; a scroll up lets go, a scroll back down takes hold again.
  bool _logFollow = false;
  float _logBottom = 0;        // the list's end as the view last reported it
  size_t _logFollowRows = 0;   // rows listed when the list was last sent to its end
  int _logToEnd = 0;           // passes left that send the list to its end (the view learns a new row's height a pass late)
  int64_t _consoleFrame = -2;  // the frame the console was last drawn in
  Vector2 _scrollCurrentLogView;
  Vector2 _scrollSystemView;  // shared by the DrawCall and System panels
  bool _expansion = false;
  Rect _windowRect{30, 200, 100, 60};
  int _fps = 0;
  Color _fpsColor = Color::White();
  int _frameNumber = 0;
  float _lastShowFPSTime = 0;
  gui::Style labelStyle;
  gui::Style textFieldStyle;
  gui::Style btnStyle;
  gui::Style togStyle;
  gui::Style biggerFontStyle;

  int _logSubscription = 0;  // 0: not subscribed
  // The console draws only the rows in view. _listedRows are the positions of the entries the
  // filters let through, extended as entries arrive, trimmed as the oldest drop out and rebuilt
  // when a filter or the log changes.
  std::deque<int64_t> _listedRows;
  int64_t _listedScanned = 0;
  unsigned _listedFilters = 0;
  // The tree rows in view order (the expanded part of the snapshot), so that only the rows in view
  // are drawn: listed again after a rebuild or a change of any node's expanded flag, not on every
  // pass, and the selected node's row found again when the selection or the list changes.
  std::vector<TreeRow> _treeRows;
  int _treeRowsRebuild = -1;         // the rebuild they were listed after
  uint64_t _treeRowsChanges = 0;     // ExpandFlag::Changes() then
  const DebuggerGameObject* _treeSelectedNode = nullptr;
  int _treeSelectedRow = -1;         // its row, or -1
  bool _treeSelectedStale = true;
  // The next pass scrolls the tree to the selected row (debugger.keepExpanded's rebuilds, the
  // launch's selection).
  bool _scrollToSelected = false;
  // The launch's selection, until it has been applied.
  std::string _launchSelect;
  int _launchSelectTried = 0;  // the rebuild the launch's selection was last looked for in
};

}  // namespace hotshell
