-- The chest's coded lock: the word the chandler set, written in a shuffled alphabet. Texts by
-- label (strings.xml); images made by tools/content/make_puzzle_places.py.
puzzle_name = "chest_lock"
alphabet_str = "shop_lock_alphabet"
solution_str = "shop_lock_solution"
key_image = "scenes/shop/lock_key.png"
blank_image = "scenes/shop/lock_blank.png"
good_image = "scenes/shop/lock_good.png"
bad_image = "scenes/shop/lock_bad.png"
hi_blank_image = "scenes/shop/lock_highlight.png"
char_dx = 46
char_dy = 50
char_size = 30
char_font = "fonts/cantonia.mvec"
selection_snd = "sounds/general/button_click.ogg"
