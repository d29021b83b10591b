-- The main code image of Kiln: where the base archive lives, and the game root that
-- "Game.prefab" carries. Kiln.Core.dll is loaded before this image.
local module = ...

local E = Hotshell.Engine
local Core, Json = Kiln.Core, Kiln.Json
local LoadDll = Hotshell.Launcher.LoadDll

-- [SECTION] Asset archives

local AssetBundleManager = module:Type("Kiln.AssetBundleManager")

-- Archives sit in one folder of the CDN folder; the launcher asks for "base.bundle".
function AssetBundleManager.GetAssetsBundleWebRequestSubPath(name)
  return "AssetBundles/Android/" .. name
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
  dataFile = { "string", "GameData/kiln_day.json" },
  swing = { "number", 90 },            -- how far the fire sways, in canvas units
})

local function Log(text) E.Debug.Log("Kiln: " .. text) end

-- The version of the running main code image, as the launcher recorded it.
local function CodeVersion()
  return E.Settings.GetString("assemblyversionMainCode.dll.bytes", E.Application.version)
end

function GameRoot:Start()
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
end
