-- The extras guide's page script: what the page asks of the game beyond the functions the game
-- registers itself (launch_guide, IsFullScreen, the installers and the volume levels).

-- The page opens from the main menu with the music faded out and back in.
function open_guide()
  launch_guide(true)
end
