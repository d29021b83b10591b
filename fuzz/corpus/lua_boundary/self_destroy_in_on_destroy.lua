--lua
--image
local module = ...
local Selfish = module:Component("Kiln.Selfish")
destroyed = 0
function Selfish:OnDestroy()
  destroyed = destroyed + 1
  Hotshell.Engine.Object.DestroyImmediate(self.gameObject)
end
--frame
local go = Hotshell.Engine.GameObject.Create("S") go:AddComponent("Kiln.Selfish")
Hotshell.Engine.Object.DestroyImmediate(go)
