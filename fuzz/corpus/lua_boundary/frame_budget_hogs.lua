--lua
--image
local module = ...
local Hog = module:Component("Kiln.Hog")
function Hog:Update() local t = os.clock() + 0.04 while os.clock() < t do end end
--frame
for i = 1, 20 do Hotshell.Engine.GameObject.Create("hog" .. i):AddComponent("Kiln.Hog") end
--frame
--frame
--frame
--frame
