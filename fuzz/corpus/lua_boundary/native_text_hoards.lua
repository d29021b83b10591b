--lua
E = Hotshell.Engine
big = string.rep("x", 8 * 1024 * 1024)
for i = 1, 1e6 do E.GameObject.Create("t"):AddComponent("Hotshell.UI.Text").text = big end
--frame
for i = 1, 1e6 do E.GameObject.Create("m"):AddComponent("Hotshell.Engine.TextMesh").text = big end
--frame
local keep = {}
for i = 1, 1e6 do local t = E.GameObject.Create("u"):AddComponent("Hotshell.UI.Text") t.text = big keep[i] = t.text end
