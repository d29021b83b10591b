--lua
local big = string.rep("x", 3 * 1024 * 1024)
Hotshell.Engine.Debug.Log(big)
local go = Hotshell.Engine.GameObject.Create("T")
local text = go:AddComponent("Hotshell.UI.Text")
text.text = big
for i = 1, 10 do Hotshell.Engine.Debug.Log(big .. i) end
--frame
Hotshell.Engine.Settings.SetString("big", big)
for i = 1, 100 do Hotshell.Engine.Settings.SetString("k" .. i, string.rep("y", 100000)) end
