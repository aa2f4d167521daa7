-- Helpers of load tables, run in the batch asset loader's own script state before the load
-- file. The loader provides GetNextFile, _AddFiles, _StartAtlas and _EndAtlas; the globals
-- file and exclude are scratch variables.

function DoAddFiles(mask, exclude, recursive)
  file = ""
  repeat
    file = GetNextFile(mask, file, recursive)
    if file ~= "" then
      _AddFiles(file, exclude, false)
    end
  until file == ""
end

function CleanFiles(text)
  if string.sub(text, -1) == "*" then
    return string.sub(text, 1, -2)
  end
  return text
end

function Add(mask)
  DoAddFiles(CleanFiles(mask), false, false)
end

function AddTree(mask)
  DoAddFiles(CleanFiles(mask), false, true)
end

function Exclude(mask)
  DoAddFiles(CleanFiles(mask), true, false)
end

function ExcludeTree(mask)
  DoAddFiles(CleanFiles(mask), true, true)
end

function AsAtlas(t)
  return function()
    _StartAtlas(t.name or "")
    Load(t)
    _EndAtlas()
  end
end

function HandleMask(mask)
  exclude = false
  if string.sub(mask, 1, 1) == "-" then
    mask = string.sub(mask, 2)
    exclude = true
  end
  mask = CleanFiles(mask)
  DoAddFiles(mask, exclude, true)
end

function Load(t)
  for _, entry in ipairs(t) do
    if type(entry) == "table" then
      Load(entry)
    elseif type(entry) == "function" then
      entry()
    else
      HandleMask(entry)
    end
  end
end
