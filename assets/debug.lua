-- Developer mode only: run last among the start-up scripts of the game manager.
-- 1 writes the game's debug lines to user:debug_output.txt.
debug_file_output = 0
