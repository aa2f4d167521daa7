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
  {
    -- The shop's chart, mended and rolled up: it goes onto the deck's binnacle.
    kind = "item",
    name = "sea_chart",
    uses = 1,
    tooltip_str_id = "item_sea_chart_tip",
    sprites = {
      { filename = "scenes/shop/sea_chart_item.png" },
    },
  },
  {
    -- The ship's compass from the chandler's chest: it goes into the deck's binnacle.
    kind = "item",
    name = "compass",
    uses = 1,
    tooltip_str_id = "item_compass_tip",
    sprites = {
      { filename = "scenes/shop/compass_item.png" },
    },
  },
}
