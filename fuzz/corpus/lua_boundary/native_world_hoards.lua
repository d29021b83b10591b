--lua
E = Hotshell.Engine
for i = 1, 1e6 do
  local ps = E.GameObject.Create("p"):AddComponent("Hotshell.Engine.ParticleSystem")
  ps.maxParticles = 1e9 ps.emissionRate = 1e9 ps:Play() ps:Simulate(1e9)
end
--frame
for i = 1, 1e9 do E.GameObject.Create("o" .. i) end
--frame
view = E.GameObject.Create("view")
for i = 1, 1e7 do E.GameObject.Create("c" .. i).transform:SetParent(view.transform) end
--frame
for i = 1, 1e6 do local l = E.GameObject.Create("l"):AddComponent("Hotshell.Engine.Light") l.range = i l.intensity = 1e30 end
for i = 1, 1e4 do E.GameObject.Create("cam"):AddComponent("Hotshell.Engine.Camera").depth = -i end
--frame
local m = E.Mesh.Create("m")
for i = 1, 1e6 do m:AddVertex(E.Vector3(i, 0, 0), E.Color(1, 1, 1, 1), E.Vector2(0, 0)) end
