-- The game's pointers: entry n is pointer id n (1 is the system pointer and is not read).
-- Made by tools/content/make_pointers.py.
pointers = {
  {},
  { name = "arrow", cx = -1, cy = -1 },
  { name = "hand", cx = -15, cy = -4 },
  { name = "look", cx = -11, cy = -11 },
  { name = "exit", cx = -16, cy = -16 },
  { name = "drag", cx = -16, cy = -16 },
  { name = "invisible", cx = 0, cy = 0, hides = true },
}
