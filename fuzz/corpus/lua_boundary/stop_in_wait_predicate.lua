--lua
--image
local module = ...
local Stopper = module:Component("Kiln.Stopper", { how = "string" })
function Stopper:Start()
  self:StartCoroutine(function()
    coroutine.yield(function()
      if self.how == "stop" then self:StopAllCoroutines() else self.gameObject:SetActive(false) end
      return true
    end)
    resumedAfterStop = true
  end)
end
--frame
local a = Hotshell.Engine.GameObject.Create("stop"):AddComponent("Kiln.Stopper") a.how = "stop"
local b = Hotshell.Engine.GameObject.Create("deactivate"):AddComponent("Kiln.Stopper") b.how = "deactivate"
--frame
assert(not resumedAfterStop)
