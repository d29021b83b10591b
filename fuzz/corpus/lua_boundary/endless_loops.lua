--lua
--image
local module = ...
local Spinner = module:Component("Kiln.Spinner", { how = "string" })
function Spinner:Update()
  if self.how == "loop" then while true do end end
  if self.how == "pcall" then while true do pcall(function() while true do end end) end end
  if self.how == "tostring" then error(setmetatable({}, { __tostring = function() while true do end end })) end
  if self.how == "finalizer" then
    setmetatable({}, { __gc = function() while true do end end })
    collectgarbage()
  end
end
--frame
for _, how in ipairs({"loop", "pcall", "tostring", "finalizer"}) do
  Hotshell.Engine.GameObject.Create(how):AddComponent("Kiln.Spinner").how = how
end
--frame
while true do end
