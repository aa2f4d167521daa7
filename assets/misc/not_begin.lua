-- The start of the game when no movie host can play the intro: the main menu.
return function()
  DoModal("windows/menu/menu.lua")
end
