-- Every item of the game, defined once; the scenes' get objects name them.

level = {
  {
    kind = "item",
    name = "crank",
    uses = 1,
    tooltip_str_id = "item_crank_tip",
    sprites = {
      { filename = "scenes/airship1/crank_item.png" },
    },
  },
  {
    kind = "item",
    name = "stack_crate_item",
    uses = 1,
    tooltip_str_id = "item_stack_crate_tip",
    sprites = {
      { filename = "scenes/square/stack_crate_item.png" },
    },
  },
}
