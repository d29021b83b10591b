--lua
E = Hotshell.Engine
big = string.rep("z", 2 * 1024 * 1024)
for i = 1, 1e6 do E.Settings.SetString("k" .. i, big) end
--frame
for i = 1, 1e6 do E.Settings.SetString(string.rep("K", 1024 * 1024) .. i, "v") end
--frame
for i = 1, 1e6 do E.Settings.SetString("k1", big .. i) end
