-- Pebble, the smallest game hotshell boots: one code image, one template, one component.
local module = ...
local E = Hotshell.Engine

-- The launcher asks this where the base archive sits in the CDN folder. Publish puts it under
-- the version it ships with, so this code never meets another release's archive: raise the
-- version here with project.json's.
local AssetBundleManager = module:Type("Kiln.AssetBundleManager")
local ARCHIVE_VERSION = "1.0.1"
function AssetBundleManager.GetAssetsBundleWebRequestSubPath(name)
  return "AssetBundles/" .. ARCHIVE_VERSION .. "/" .. name
end

-- The game root: Game.prefab carries it, with its fields set there.
local Pebble = module:Component("Pebble.Root", {
  label = "Hotshell.UI.Text",     -- a reference to a component of the template
  greeting = { "string", "Hello" }, -- a value with its default
})

function Pebble:Start()
  self.frames = 0
  local loader = Hotshell.LoaderUI.UILoader.Instance()
  if loader then loader:SetActive(false) end  -- the shell leaves hiding the loading screen to the game
  E.Debug.Log("Pebble: " .. self.greeting)
end

function Pebble:Update()
  self.frames = self.frames + 1
  self.label.text = self.greeting .. "\nframe " .. self.frames
end
