-- The window of bench_text_peer's game side: 800 x 600, no vertical sync, no sound.
function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  t.window.title = "text engine peer"
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
end
