-- The game's tuning, read by the board when it starts. Run once at start-up.

-- The use counter on an item's picture in the inventory: a box of uses_text_dx x uses_text_dy
-- centred on the item, the count in its lower right corner.
uses_text_dx = 72
uses_text_dy = 60
uses_text_font = "fonts/cantonia.mvec"
uses_text_size = 20
