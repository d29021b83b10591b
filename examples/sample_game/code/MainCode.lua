-- The main code image of Kiln: where the base archive lives, and the game root that
-- "Game.prefab" carries. Kiln.Core.dll is loaded before this image.
local module = ...

local E = Hotshell.Engine
local Core, Json = Kiln.Core, Kiln.Json
local LoadDll = Hotshell.Launcher.LoadDll

-- [SECTION] Asset archives

local AssetBundleManager = module:Type("Kiln.AssetBundleManager")

-- Archives sit in one folder of the CDN folder per archive version (project.json's
-- bundlesversion), so this code never meets another release's archive; the launcher asks for
-- "base.bundle".
local ARCHIVE_VERSION = "1.0.1"
function AssetBundleManager.GetAssetsBundleWebRequestSubPath(name)
  return "AssetBundles/Android/" .. ARCHIVE_VERSION .. "/" .. name
end

-- [SECTION] The game root

local GameRoot = module:Component("Kiln.GameRoot", {
  title = "Hotshell.UI.Text",          -- the game's name
  info = "Hotshell.UI.Text",           -- what the game's own data says
  message = "Hotshell.UI.Text",        -- the last message from the host
  status = "Hotshell.UI.Text",         -- version and state
  hearth = "Hotshell.Engine.RectTransform", -- where the fire burns
  fire = "Hotshell.Engine.ParticleSystem",  -- its embers
  chime = "Hotshell.Engine.AudioSource",    -- sounds once the game is ready
  pot = "Hotshell.Engine.MeshFilter",  -- the pot turning in the world behind the UI
  flame = "Hotshell.Engine.SkinnedMeshRenderer", -- the flame above it, bent by three bones
  dataFile = { "string", "GameData/kiln_day.json" },
  swing = { "number", 90 },            -- how far the fire sways, in canvas units
})

local function Log(text) E.Debug.Log("Kiln: " .. text) end

-- The version of the running main code image, as the launcher recorded it.
local function CodeVersion()
  return E.Settings.GetString("assemblyversionMainCode.dll.bytes", E.Application.version)
end

-- [SECTION] The world: a pot and its flame, built here

-- A surface of revolution about the y axis: rings of (radius, height) from the bottom up, each
-- ring coloured by colorAt(ring fraction). bone(height) gives a vertex's bones and weights, if any.
local function Lathe(name, profile, segments, colorAt, bone)
  local mesh = E.Mesh.Create(name)
  for r, ring in ipairs(profile) do
    local f = (r - 1) / (#profile - 1)
    for s = 0, segments - 1 do
      local a = s / segments * 2 * math.pi
      local i = mesh:AddVertex(E.Vector3(ring[1] * math.cos(a), ring[2], ring[1] * math.sin(a)), colorAt(f),
                               E.Vector2(s / segments, f))
      if bone then
        local b0, w0, b1, w1 = bone(ring[2])
        mesh:SetBoneWeights(i, b0, w0, b1, w1)
      end
    end
  end
  for r = 0, #profile - 2 do
    for s = 0, segments - 1 do
      local a, b = r * segments + s, r * segments + (s + 1) % segments
      -- clockwise seen from outside
      mesh:AddTriangle(a, a + segments, b)
      mesh:AddTriangle(b, a + segments, b + segments)
    end
  end
  return mesh
end

function GameRoot:BuildWorld()
  local clay = function(f) return E.Color(0.75 + 0.25 * f, 0.8, 0.8, 1) end
  self.pot.mesh = Lathe("Pot", { { 0.05, 0 }, { 0.9, 0.1 }, { 1.35, 0.7 }, { 1.25, 1.5 }, { 0.7, 2.0 },
                                 { 0.75, 2.3 } }, 28, clay)
  local fire = function(f) return E.Color(1, 0.85 - 0.45 * f, 0.25, 1) end
  -- weights blend from one bone to the next between their heights (0, 0.6, 1.2)
  local function bone(y)
    local t = math.min(y / 0.6, 1.999)
    local b = math.floor(t)
    return b, 1 - (t - b), b + 1, t - b
  end
  self.flame.sharedMesh = Lathe("Flame", { { 0.45, 0 }, { 0.55, 0.35 }, { 0.42, 0.7 }, { 0.25, 1.0 },
                                           { 0.08, 1.25 } }, 16, fire, bone)
  self.bones = {}
  local b = self.flame.rootBone
  while b do
    self.bones[#self.bones + 1] = b
    b = b.childCount > 0 and b:GetChild(0) or nil
  end
end

function GameRoot:Start()
  self:BuildWorld()
  self.ready = false
  self.messages = 0
  local cores = Core.version
  Log("the game root starts (Kiln.Core " .. cores .. ", app " .. E.Application.version .. ")")
  self.status.text = "Starting version " .. CodeVersion() .. " ..."

  -- The host bridge: answers and events arrive through the receiver's subscriber.
  local receiver = Hotshell.Bridge.AndroidMsgReceive.CreateInstance()
  receiver.result = function(code, payload) self:OnHostMessage(code, payload) end
  self.host = Hotshell.Bridge.AndroidMgr.CreateInstance()
  self:StartCoroutine(function()
    coroutine.yield()  -- the bridge finds the host activity when it starts, on the next frame
    if alive(self.host) then self.host:LoginSdk() end
  end)

  -- The game's own data, next to its code on the CDN.
  local url = LoadDll.CDN .. self.dataFile
  self:StartCoroutine(LoadDll.Instance():HttpsGetRequestString(url,
    function(text) self:OnData(text) end,
    function(err) self:OnDataFailed(err) end))
end

function GameRoot:OnData(text)
  local ok, day = pcall(Json.Decode, text)
  if not ok then
    self:OnDataFailed(day)
    return
  end
  local firings = {}
  for _, firing in ipairs(day.firings or {}) do
    firings[#firings + 1] = string.format("%s at %d°C", firing.name, firing.temperature)
  end
  self.info.text = (day.greeting or "") .. "\nToday: " .. Core.JoinWords(firings) .. "."
  Log("data: " .. #firings .. " firings from " .. self.dataFile)
  self:Ready()
end

function GameRoot:OnDataFailed(err)
  self.info.text = "No data today (" .. tostring(err) .. ")"
  E.Debug.LogWarning("Kiln: no data: " .. tostring(err))
  self:Ready()
end

-- A short chime, made here rather than shipped: two notes dying away, as a 16-bit mono WAV.
local function ChimeWav()
  local rate, count = 22050, 9900
  local samples = {}
  for i = 0, count - 1 do
    local t = i / rate
    local pitch = t < 0.16 and 660 or 990
    samples[i + 1] = string.pack("<i2", math.floor(9000 * math.exp(-5 * t) * math.sin(2 * math.pi * pitch * t)))
  end
  local data = table.concat(samples)
  return "RIFF" .. string.pack("<I4", 36 + #data) .. "WAVEfmt " ..
      string.pack("<I4I2I2I4I4I2I2", 16, 1, 1, rate, rate * 2, 2, 16) .. "data" .. string.pack("<I4", #data) .. data
end

-- The game is ready once its data is in: the loading screen goes away.
function GameRoot:Ready()
  if self.ready then return end
  self.ready = true
  local loader = Hotshell.LoaderUI.UILoader.Instance()
  if loader then loader:SetActive(false) end
  local version = CodeVersion()
  local source = version == E.Application.version and "from the package" or "from the CDN"
  self.status.text = "Version " .. version .. " " .. source
  self.chime.clip = E.AudioClip.Decode("kiln_ready", ChimeWav())
  self.chime:Play()
  Log("game ready (version " .. version .. " " .. source .. ")")
end

function GameRoot:OnHostMessage(code, payload)
  self.messages = self.messages + 1
  self.message.text = string.format("Host message %d (#%d): %s", code, self.messages, payload)
  Log("host message " .. code .. ": " .. payload)
end

-- Something that moves every frame: the fire sways and its embers glow.
function GameRoot:Update()
  local t = E.Time.time
  local x = (Core.Wave(t, 2.4, 0) - 0.5) * 2 * self.swing
  self.hearth.anchoredPosition = E.Vector2(x, -160)
  self.fire.startColor = E.Color(1, Core.Lerp(0.4, 0.75, Core.Wave(t, 1.3, 0)), 0.15, 1)
  self.title.color = E.Color(1, Core.Lerp(0.55, 0.8, Core.Wave(t, 3, 0)), 0.3, 1)
  -- the pot turns; the flame's bones sway, each a little more than the one below
  self.pot.transform.localEulerAngles = E.Vector3(0, t * 25, 0)
  for i, bone in ipairs(self.bones or {}) do
    bone.localEulerAngles = E.Vector3(0, 0, (Core.Wave(t, 1.7, i * 0.15) - 0.5) * 18 * i)
  end
end
