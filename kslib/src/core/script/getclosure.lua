-- Binds a function to an argument list: the returned function calls f with the arguments
-- given here and returns f's results. Each closure keeps its own argument table.
function GetClosure(f, ...)
  local args = { ... }
  return function()
    return f(toparams(args))
  end
end
