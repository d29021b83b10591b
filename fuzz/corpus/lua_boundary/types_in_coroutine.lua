--lua
--image
local module = ...
coroutine.wrap(function()
  local Inner = module:Component("Kiln.Inner", { count = "integer" })
  function Inner:Start() self.count = self.count + 1; started = self.count end
end)()
--frame
Hotshell.Engine.GameObject.Create("I"):AddComponent("Kiln.Inner")
