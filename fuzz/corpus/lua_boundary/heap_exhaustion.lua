--lua
collectgarbage('stop')
hoard = {}
for i = 1, 1e9 do hoard[i] = string.rep('x', 1000) .. i end
--frame
hoard = nil collectgarbage('restart') collectgarbage()
