-- The start of the game when no movie host can play the intro: the title screen.
return function()
  DoModal("windows/title/title.lua")
end
