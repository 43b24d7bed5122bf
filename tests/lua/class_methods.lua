-- The method names of a binding's Lua class ("new" left out), sorted, for
-- specs that check a class has exactly its methods.
return function(class)
  local names = {}
  for name in pairs(class) do
    if name ~= "new" then names[#names + 1] = name end
  end
  table.sort(names)
  return names
end
