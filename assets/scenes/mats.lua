-- Materials: a name an object's sound property may give instead of a file; the board plays the
-- file below sounds/mats/. Made by tools/content/make-scene-sounds.
mats = {
  -- Timber turning on timber.
  wood = "wood_creak.ogg",
  -- A crate set down on planks.
  crate = "crate_knock.ogg",
}
