-- The value classes Vector2, Vector3, Vector4, Quaternion and Color: arithmetic, constants, properties.
local native = ...
local sqrt, format, type, rawget, setmetatable, getmetatable = math.sqrt, string.format, type, rawget, setmetatable, getmetatable
local min, max = math.min, math.max

local function Class(name, constants, properties)
  local class = { __name = name }
  class.__index = function(v, k)
    local p = properties[k]
    if p then return p(v) end
    return rawget(class, k)
  end
  setmetatable(class, {
    __call = function(c, ...) return c.new(...) end,
    __index = function(_, k) local make = constants[k]; if make then return make() end end,
  })
  return class
end

local function clamp01(t) return max(0, min(1, t)) end

-- Vector2
local c2, p2 = {}, {}
local Vector2 = Class("Hotshell.Engine.Vector2", c2, p2)
local function v2(x, y) return setmetatable({ x = x or 0.0, y = y or 0.0 }, Vector2) end
Vector2.new = v2
c2.zero = function() return v2(0, 0) end
c2.one = function() return v2(1, 1) end
c2.up = function() return v2(0, 1) end
c2.down = function() return v2(0, -1) end
c2.left = function() return v2(-1, 0) end
c2.right = function() return v2(1, 0) end
Vector2.__add = function(a, b) return v2(a.x + b.x, a.y + b.y) end
Vector2.__sub = function(a, b) return v2(a.x - b.x, a.y - b.y) end
Vector2.__mul = function(a, b)
  if type(a) == "number" then return v2(a * b.x, a * b.y) end
  return v2(a.x * b, a.y * b)
end
Vector2.__div = function(a, s) return v2(a.x / s, a.y / s) end
Vector2.__unm = function(a) return v2(-a.x, -a.y) end
Vector2.__eq = function(a, b) return a.x == b.x and a.y == b.y end
Vector2.__tostring = function(a) return format("(%.2f, %.2f)", a.x, a.y) end
p2.sqrMagnitude = function(a) return a.x * a.x + a.y * a.y end
p2.magnitude = function(a) return sqrt(a.x * a.x + a.y * a.y) end
p2.normalized = function(a)
  local m = p2.magnitude(a)
  if m > 1e-5 then return a / m end
  return v2(0, 0)
end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.Distance(a, b) return p2.magnitude(a - b) end
function Vector2.Lerp(a, b, t) t = clamp01(t); return v2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end

-- Vector3
local c3, p3 = {}, {}
local Vector3 = Class("Hotshell.Engine.Vector3", c3, p3)
local function v3(x, y, z) return setmetatable({ x = x or 0.0, y = y or 0.0, z = z or 0.0 }, Vector3) end
Vector3.new = v3
c3.zero = function() return v3(0, 0, 0) end
c3.one = function() return v3(1, 1, 1) end
c3.up = function() return v3(0, 1, 0) end
c3.down = function() return v3(0, -1, 0) end
c3.left = function() return v3(-1, 0, 0) end
c3.right = function() return v3(1, 0, 0) end
c3.forward = function() return v3(0, 0, 1) end
c3.back = function() return v3(0, 0, -1) end
Vector3.__add = function(a, b) return v3(a.x + b.x, a.y + b.y, a.z + b.z) end
Vector3.__sub = function(a, b) return v3(a.x - b.x, a.y - b.y, a.z - b.z) end
Vector3.__mul = function(a, b)
  if type(a) == "number" then return v3(a * b.x, a * b.y, a * b.z) end
  return v3(a.x * b, a.y * b, a.z * b)
end
Vector3.__div = function(a, s) return v3(a.x / s, a.y / s, a.z / s) end
Vector3.__unm = function(a) return v3(-a.x, -a.y, -a.z) end
Vector3.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
Vector3.__tostring = function(a) return format("(%.2f, %.2f, %.2f)", a.x, a.y, a.z) end
p3.sqrMagnitude = function(a) return a.x * a.x + a.y * a.y + a.z * a.z end
p3.magnitude = function(a) return sqrt(a.x * a.x + a.y * a.y + a.z * a.z) end
p3.normalized = function(a)
  local m = p3.magnitude(a)
  if m > 1e-5 then return a / m end
  return v3(0, 0, 0)
end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b) return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
function Vector3.Distance(a, b) return p3.magnitude(a - b) end
function Vector3.Scale(a, b) return v3(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.Lerp(a, b, t)
  t = clamp01(t)
  return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end

-- Vector4
local c4, p4 = {}, {}
local Vector4 = Class("Hotshell.Engine.Vector4", c4, p4)
local function v4(x, y, z, w) return setmetatable({ x = x or 0.0, y = y or 0.0, z = z or 0.0, w = w or 0.0 }, Vector4) end
Vector4.new = v4
c4.zero = function() return v4(0, 0, 0, 0) end
c4.one = function() return v4(1, 1, 1, 1) end
Vector4.__add = function(a, b) return v4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
Vector4.__sub = function(a, b) return v4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
Vector4.__mul = function(a, b)
  if type(a) == "number" then return v4(a * b.x, a * b.y, a * b.z, a * b.w) end
  return v4(a.x * b, a.y * b, a.z * b, a.w * b)
end
Vector4.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
Vector4.__tostring = function(a) return format("(%.2f, %.2f, %.2f, %.2f)", a.x, a.y, a.z, a.w) end

-- Quaternion
local cq, pq = {}, {}
local Quaternion = Class("Hotshell.Engine.Quaternion", cq, pq)
local function q(x, y, z, w) return setmetatable({ x = x or 0.0, y = y or 0.0, z = z or 0.0, w = w or 1.0 }, Quaternion) end
Quaternion.new = q
cq.identity = function() return q(0, 0, 0, 1) end
function Quaternion.Euler(x, y, z)
  if type(x) == "table" then x, y, z = x.x, x.y, x.z end
  return q(native.Euler(x, y, z))
end
function Quaternion.Inverse(a) return q(-a.x, -a.y, -a.z, a.w) end
pq.eulerAngles = function(a) return v3(native.EulerAngles(a.x, a.y, a.z, a.w)) end
Quaternion.__mul = function(a, b)
  if getmetatable(b) == Quaternion then return q(native.Multiply(a.x, a.y, a.z, a.w, b.x, b.y, b.z, b.w)) end
  return v3(native.Rotate(a.x, a.y, a.z, a.w, b.x, b.y, b.z))
end
Quaternion.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
Quaternion.__tostring = function(a) return format("(%.3f, %.3f, %.3f, %.3f)", a.x, a.y, a.z, a.w) end

-- Color
local cc, pc = {}, {}
local Color = Class("Hotshell.Engine.Color", cc, pc)
local function color(r, g, b, a) return setmetatable({ r = r or 1.0, g = g or 1.0, b = b or 1.0, a = a or 1.0 }, Color) end
Color.new = color
cc.white = function() return color(1, 1, 1, 1) end
cc.black = function() return color(0, 0, 0, 1) end
cc.red = function() return color(1, 0, 0, 1) end
cc.green = function() return color(0, 1, 0, 1) end
cc.blue = function() return color(0, 0, 1, 1) end
cc.yellow = function() return color(1, 0.92, 0.016, 1) end
cc.clear = function() return color(0, 0, 0, 0) end
Color.__add = function(a, b) return color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a) end
Color.__mul = function(a, b)
  if type(a) == "number" then a, b = b, a end
  if type(b) == "number" then return color(a.r * b, a.g * b, a.b * b, a.a * b) end
  return color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a)
end
Color.__eq = function(a, b) return a.r == b.r and a.g == b.g and a.b == b.b and a.a == b.a end
Color.__tostring = function(a) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", a.r, a.g, a.b, a.a) end
function Color.Lerp(a, b, t)
  t = clamp01(t)
  return color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
end

return { Vector2 = Vector2, Vector3 = Vector3, Vector4 = Vector4, Quaternion = Quaternion, Color = Color }
