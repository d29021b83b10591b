--lua
local mt = {__gc = true} setmetatable({}, mt) mt.__gc = function() while true do end end
local mt2 = {__gc = function() end} setmetatable({}, mt2) mt2.__gc = function() while true do end end
setmetatable({}, {__gc = tostring, __tostring = function() while true do end end})
setmetatable({}, {__gc = pcall, __call = function() while true do end end})
collectgarbage()
--frame
xpcall(function() while true do end end, function(m) while true do end end)
--frame
keep = setmetatable({}, {__gc = true}) getmetatable(keep).__gc = function() while true do end end
