-- Kiln.Core: the game's helper library, loaded before the main code image.
--   Kiln.Core  small numeric and text helpers
--   Kiln.Json  a JSON reader for the game's own data files
local module = ...

local Core = module:Type("Kiln.Core")
Core.version = "1.2"

function Core.Lerp(a, b, t)
  if t < 0 then t = 0 elseif t > 1 then t = 1 end
  return a + (b - a) * t
end

-- A wave between 0 and 1 with the given period in seconds, shifted by phase (0..1).
function Core.Wave(time, period, phase)
  return 0.5 + 0.5 * math.sin((time / period + (phase or 0)) * 2 * math.pi)
end

-- "a, b and c" from a list of texts.
function Core.JoinWords(words)
  if #words <= 1 then return words[1] or "" end
  return table.concat(words, ", ", 1, #words - 1) .. " and " .. words[#words]
end

local Json = module:Type("Kiln.Json")

local escapes = { ['"'] = '"', ["\\"] = "\\", ["/"] = "/", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t" }

local function fail(text, at, what)
  error(string.format("JSON: %s at character %d", what, at), 0)
end

local function skip(text, at)
  return text:find("[^ \t\r\n]", at) or #text + 1
end

local value  -- forward: value(text, at) -> decoded, next position

local function codepoint(text, at)
  local hex = text:match("^%x%x%x%x", at)
  if not hex then fail(text, at, "bad \\u escape") end
  return tonumber(hex, 16), at + 4
end

local function str(text, at)
  local out, i = {}, at + 1
  while true do
    local c = text:sub(i, i)
    if c == "" then fail(text, at, "unterminated string") end
    if c == '"' then return table.concat(out), i + 1 end
    if c == "\\" then
      local e = text:sub(i + 1, i + 1)
      if e == "u" then
        local cp
        cp, i = codepoint(text, i + 2)
        if cp >= 0xD800 and cp <= 0xDBFF and text:sub(i, i + 1) == "\\u" then
          local low
          low, i = codepoint(text, i + 2)
          cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00)
        end
        out[#out + 1] = utf8.char(cp)
      elseif escapes[e] then
        out[#out + 1] = escapes[e]
        i = i + 2
      else
        fail(text, i, "bad escape")
      end
    else
      local run = text:match('^[^"\\]+', i)
      out[#out + 1] = run
      i = i + #run
    end
  end
end

local function num(text, at)
  local n = text:match("^-?%d+%.?%d*[eE]?[-+]?%d*", at)
  if not n or not tonumber(n) then fail(text, at, "bad number") end
  return tonumber(n), at + #n
end

local function list(text, at, open, close, item)
  local out, i = {}, skip(text, at + 1)
  if text:sub(i, i) == close then return out, i + 1 end
  while true do
    i = item(out, i)
    i = skip(text, i)
    local c = text:sub(i, i)
    if c == close then return out, i + 1 end
    if c ~= "," then fail(text, i, "expected ',' or '" .. close .. "'") end
    i = skip(text, i + 1)
  end
end

local literals = { t = { "true", true }, f = { "false", false }, n = { "null", nil } }

value = function(text, at)
  at = skip(text, at)
  local c = text:sub(at, at)
  if c == "{" then
    return list(text, at, "{", "}", function(out, i)
      if text:sub(i, i) ~= '"' then fail(text, i, "expected a member name") end
      local key
      key, i = str(text, i)
      i = skip(text, i)
      if text:sub(i, i) ~= ":" then fail(text, i, "expected ':'") end
      out[key], i = value(text, i + 1)
      return i
    end)
  elseif c == "[" then
    return list(text, at, "[", "]", function(out, i)
      local v
      v, i = value(text, i)
      out[#out + 1] = v
      return i
    end)
  elseif c == '"' then
    return str(text, at)
  elseif literals[c] then
    local word, v = literals[c][1], literals[c][2]
    if text:sub(at, at + #word - 1) ~= word then fail(text, at, "unexpected word") end
    return v, at + #word
  end
  return num(text, at)
end

-- The decoded value of a JSON text; raises an error naming the position of a fault.
function Json.Decode(text)
  local v, at = value(text, 1)
  if skip(text, at) <= #text then fail(text, at, "trailing characters") end
  return v
end
