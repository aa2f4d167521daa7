-- The start of the game when no movie host can play the intro: the main menu. "Play" closes
-- the menu with "play" and the game screen opens; leaving the game brings the menu back.
return function()
  while DoModal("windows/menu/menu.lua") == "play" do
    DoModal("windows/game/game.lua")
  end
end
