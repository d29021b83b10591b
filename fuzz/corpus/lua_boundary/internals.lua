--lua
E = Hotshell.Engine
obj = E.GameObject.Create("G")
comp = obj:AddComponent("Fuzz.Actor")
for _, f in ipairs({
  function() getmetatable(obj).__gc(1) end,
  function() getmetatable(comp:StartCoroutine(function() coroutine.yield() end)).__gc(1) end,
  function() getmetatable(Hotshell).__tostring(1) end,
  function() getmetatable(Fuzz.Plain).__tostring(1) end,
  function() getmetatable(E.GameObject)[1] = nil end,
  function() getmetatable(comp)[1] = obj end,
  function() setmetatable(E.GameObject, {}) end,
  function() setmetatable(_G, nil) end,
  function() comp.count = 1.5 end,
  function() comp.count = 2^40 end,
  function() E.Application.targetFrameRate = 0/0 end,
  function() E.Time.timeScale = -1 end,
  function() E.Time.timeScale = 0/0 end,
  function() obj.layer = -3 end,
}) do pcall(f) end
--frame
assert(obj.name == "G" and alive(comp))
