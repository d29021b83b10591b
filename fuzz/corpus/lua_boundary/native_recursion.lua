--lua
--image
local module = ...
local Nester = module:Component("Kiln.Nester")
function Nester:Start()
  local function nest() self:StartCoroutine(nest) end
  nest()
end
--frame
Hotshell.Engine.GameObject.Create("N"):AddComponent("Kiln.Nester")
--frame
local function pending(n)
  local co = coroutine.create(function()
    local guard <close> = setmetatable({}, {__close = function()
      if n > 0 then local ok, err = coroutine.close(pending(n - 1)) if not ok then error(err, 0) end end
    end})
    coroutine.yield()
  end)
  coroutine.resume(co)
  return co
end
coroutine.close(pending(30000))
