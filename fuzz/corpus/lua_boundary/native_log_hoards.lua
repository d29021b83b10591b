--lua
E = Hotshell.Engine
big = string.rep("y", 4 * 1024 * 1024)
for i = 1, 1e6 do E.Debug.Log(big .. i) end
--frame
for i = 1, 1e8 do E.Debug.Log("line " .. i) end
--frame
for i = 1, 1e6 do E.Debug.LogError(big) E.Debug.LogWarning("w" .. i) end
