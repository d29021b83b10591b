--lua
--image
local module = ...
local Breeder = module:Component("Kiln.Breeder")
function Breeder:Start() self.gameObject:AddComponent("Kiln.Breeder") end
--frame
Hotshell.Engine.GameObject.Create("B"):AddComponent("Kiln.Breeder")
--frame
--frame
