-- Developer builds only: the debug menu bar's "Macros". Each table holds functions under
-- "<name>_fnc": those of `general` are offered in every scene, those of a table named after a
-- scene only there. Entries whose values are texts or numbers are skipped.
macros = {
  general = {
    whereami_fnc = function()
      debug_message("in scene " .. whereami())
    end,
    to_cabin_fnc = function()
      jump("airship1")
    end,
    to_station_fnc = function()
      jump("station")
    end,
    -- Every scene of the world on one page; a click jumps there.
    debug_map_fnc = function()
      DoModal("windows/debug_map/debug_map.lua")
    end,
  },
  station = {
    -- Both levers right and the train away, as the skip button does.
    set_points_fnc = function()
      station_skip()
    end,
    train_back_fnc = function()
      track_reset()
    end,
  },
}
