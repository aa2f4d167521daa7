-- The railway yard by the pier: the little harbour train waits on the main line. Two point
-- levers set the junctions (the first between the climb to the pier and the coal siding, the
-- second between the pier and the broken bridge); the bell sends the train off. Set right, the
-- train runs out onto the pier (the finish); set wrong, it runs into a dead end (a crash) and
-- stands at its start again.
-- Pictures and the "track" table below made by tools/content/make_puzzle_places.py, which
-- writes the table in place.

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

-- The levers' settings: the first sends the train up to the pier's points or down to the coal
-- siding, the second on to the pier or up to the broken bridge.
local first_up = false
local second_pier = false

local function set_points()
  track_change_aguja(first_up and "upper_points" or "lower_points", true)
  track_change_aguja(second_pier and "pier_points" or "bridge_points", true)
  msg_send("set_sprite", "lever_first", { n = first_up and 1 or 0 })
  msg_send("set_sprite", "lever_second", { n = second_pier and 1 or 0 })
  -- Each junction's blades show the way it is set.
  msg_send("set_sprite", "points_first", { n = first_up and 0 or 1 })
  msg_send("set_sprite", "points_second", { n = second_pier and 0 or 1 })
end

-- The skip button's way: both levers right and the train away.
function station_skip()
  first_up = true
  second_pier = true
  set_points()
  track_reset()
end

level = {
  parts.background("station_background", "scenes/station/background.jpg"),
  -- The first junction's blades, under the train: to the second points (0) or down to the
  -- coal siding (1).
  parts.picture({ name = "points_first", x = 230, y = 560,
                  files = { "scenes/station/points_first_0.png", "scenes/station/points_first_1.png" } }),
  -- The second junction's blades: out to the pier (0) or up to the broken bridge (1).
  parts.picture({ name = "points_second", x = 230, y = 360,
                  files = { "scenes/station/points_second_0.png", "scenes/station/points_second_1.png" } }),
  -- Drawn by the track under the train, where the train is.
  parts.picture({ name = "train_shadow", active = false, file = "scenes/station/train_shadow.png", x = 0, y = 0 }),
  parts.picture({ name = "train", active = false, file = "scenes/station/train.png", x = 0, y = 0 }),
  {
    -- The network: segment 21 is the main line, the train on it facing the junctions.
    kind = "track",
    name = "station_track",
    active = true,
    tr_pos_rational = 320,
    tr_a_pos_rational = 280,
    tr_tramo = 21,
    tr_a_tramo = 21,
    tr_back = true,
    tr_a_back = true,
    engine_speed_rational = 40,
    on_crash_fnc = function()
      description("station_crash")
    end,
    -- On the pier the train brings the captain's last page, left in its coal box.
    on_finish_fnc = function()
      lv_g.station_done = true
      skip_unset()
      description("station_done")
      -- A page already read is in the diary: another run brings no second one.
      if not lv_g.page_harbour_letter then msg_send("activate", "harbour_letter", { activate = true }) end
    end,
    track = {
      -- segment 0 (21 points)
      {tramo = "upper_points", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 230.0, y_rational = 560.0}, {x_rational = 230.0, y_rational = 550.0}, {x_rational = 230.0, y_rational = 540.0}, {x_rational = 230.0, y_rational = 530.0}, {x_rational = 230.0, y_rational = 520.0}, {x_rational = 230.0, y_rational = 510.0}, {x_rational = 230.0, y_rational = 500.0}, {x_rational = 230.0, y_rational = 490.0}, {x_rational = 230.0, y_rational = 480.0}, {x_rational = 230.0, y_rational = 470.0}, {x_rational = 230.0, y_rational = 460.0}, {x_rational = 230.0, y_rational = 450.0}, {x_rational = 230.0, y_rational = 440.0}, {x_rational = 230.0, y_rational = 430.0}, {x_rational = 230.0, y_rational = 420.0}, {x_rational = 230.0, y_rational = 410.0}, {x_rational = 230.0, y_rational = 400.0}, {x_rational = 230.0, y_rational = 390.0}, {x_rational = 230.0, y_rational = 380.0}, {x_rational = 230.0, y_rational = 370.0}, {x_rational = 230.0, y_rational = 360.0}}, lnk0 = {{id = 21, back = false}}, lnk1 = {{id = 2, back = false}, {id = 3, back = false}}},
      -- segment 1 (18 points)
      {tramo = "lower_points", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 230.0, y_rational = 560.0}, {x_rational = 220.0, y_rational = 560.4}, {x_rational = 210.1, y_rational = 561.7}, {x_rational = 200.3, y_rational = 563.8}, {x_rational = 190.8, y_rational = 566.7}, {x_rational = 181.5, y_rational = 570.3}, {x_rational = 172.4, y_rational = 574.7}, {x_rational = 163.5, y_rational = 579.2}, {x_rational = 154.6, y_rational = 583.8}, {x_rational = 145.7, y_rational = 588.3}, {x_rational = 136.8, y_rational = 592.9}, {x_rational = 127.9, y_rational = 597.4}, {x_rational = 119.0, y_rational = 602.0}, {x_rational = 110.1, y_rational = 606.5}, {x_rational = 101.2, y_rational = 611.1}, {x_rational = 92.3, y_rational = 615.6}, {x_rational = 83.4, y_rational = 620.2}, {x_rational = 74.5, y_rational = 624.7}}, lnk0 = {{id = 21, back = false}}, lnk1 = {}},
      -- segment 2 (71 points)
      {tramo = "pier_points", cur_lnk0 = -1, cur_lnk1 = 0, points = {{x_rational = 230.0, y_rational = 360.0}, {x_rational = 230.8, y_rational = 350.0}, {x_rational = 232.2, y_rational = 340.2}, {x_rational = 234.6, y_rational = 330.4}, {x_rational = 238.2, y_rational = 321.1}, {x_rational = 242.4, y_rational = 312.1}, {x_rational = 247.7, y_rational = 303.6}, {x_rational = 253.8, y_rational = 295.7}, {x_rational = 260.5, y_rational = 288.3}, {x_rational = 268.1, y_rational = 281.8}, {x_rational = 276.2, y_rational = 276.0}, {x_rational = 284.7, y_rational = 270.8}, {x_rational = 294.0, y_rational = 267.0}, {x_rational = 303.4, y_rational = 263.9}, {x_rational = 313.2, y_rational = 261.5}, {x_rational = 323.1, y_rational = 260.5}, {x_rational = 333.1, y_rational = 260.0}, {x_rational = 343.1, y_rational = 260.0}, {x_rational = 353.1, y_rational = 260.0}, {x_rational = 363.1, y_rational = 260.0}, {x_rational = 373.1, y_rational = 260.0}, {x_rational = 383.1, y_rational = 260.0}, {x_rational = 393.1, y_rational = 260.0}, {x_rational = 403.1, y_rational = 260.0}, {x_rational = 413.1, y_rational = 260.0}, {x_rational = 423.1, y_rational = 260.0}, {x_rational = 433.1, y_rational = 260.0}, {x_rational = 443.1, y_rational = 260.0}, {x_rational = 453.1, y_rational = 260.0}, {x_rational = 463.1, y_rational = 260.0}, {x_rational = 473.1, y_rational = 260.0}, {x_rational = 483.1, y_rational = 260.0}, {x_rational = 493.1, y_rational = 260.0}, {x_rational = 503.1, y_rational = 260.0}, {x_rational = 513.1, y_rational = 260.0}, {x_rational = 523.1, y_rational = 260.0}, {x_rational = 533.1, y_rational = 260.0}, {x_rational = 543.1, y_rational = 260.0}, {x_rational = 553.1, y_rational = 260.0}, {x_rational = 563.1, y_rational = 260.0}, {x_rational = 573.1, y_rational = 260.0}, {x_rational = 583.1, y_rational = 260.0}, {x_rational = 593.1, y_rational = 260.0}, {x_rational = 603.1, y_rational = 260.0}, {x_rational = 613.1, y_rational = 260.0}, {x_rational = 623.1, y_rational = 260.0}, {x_rational = 633.1, y_rational = 260.0}, {x_rational = 643.1, y_rational = 260.0}, {x_rational = 653.1, y_rational = 260.0}, {x_rational = 663.1, y_rational = 260.0}, {x_rational = 673.1, y_rational = 260.0}, {x_rational = 683.1, y_rational = 260.0}, {x_rational = 693.1, y_rational = 260.0}, {x_rational = 703.1, y_rational = 260.0}, {x_rational = 713.1, y_rational = 260.0}, {x_rational = 723.1, y_rational = 260.0}, {x_rational = 733.1, y_rational = 260.0}, {x_rational = 743.1, y_rational = 260.0}, {x_rational = 753.1, y_rational = 260.0}, {x_rational = 763.1, y_rational = 260.0}, {x_rational = 773.1, y_rational = 260.0}, {x_rational = 783.1, y_rational = 260.0}, {x_rational = 793.1, y_rational = 260.0}, {x_rational = 803.1, y_rational = 260.0}, {x_rational = 813.1, y_rational = 260.0}, {x_rational = 823.1, y_rational = 260.0}, {x_rational = 833.1, y_rational = 260.0}, {x_rational = 843.1, y_rational = 260.0}, {x_rational = 853.1, y_rational = 260.0}, {x_rational = 863.1, y_rational = 260.0}, {x_rational = 873.1, y_rational = 260.0}}, lnk0 = {{id = 0, back = true}}, lnk1 = {{id = -1, back = false}}},
      -- segment 3 (27 points)
      {tramo = "bridge_points", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 230.0, y_rational = 360.0}, {x_rational = 230.0, y_rational = 350.0}, {x_rational = 230.0, y_rational = 340.0}, {x_rational = 230.0, y_rational = 330.0}, {x_rational = 230.0, y_rational = 320.0}, {x_rational = 230.0, y_rational = 310.0}, {x_rational = 230.0, y_rational = 300.0}, {x_rational = 230.0, y_rational = 290.0}, {x_rational = 230.0, y_rational = 280.0}, {x_rational = 230.0, y_rational = 270.0}, {x_rational = 230.0, y_rational = 260.0}, {x_rational = 227.1, y_rational = 250.4}, {x_rational = 224.3, y_rational = 240.8}, {x_rational = 221.4, y_rational = 231.3}, {x_rational = 218.5, y_rational = 221.7}, {x_rational = 215.6, y_rational = 212.1}, {x_rational = 212.8, y_rational = 202.5}, {x_rational = 209.9, y_rational = 193.0}, {x_rational = 207.0, y_rational = 183.4}, {x_rational = 204.1, y_rational = 173.8}, {x_rational = 201.3, y_rational = 164.2}, {x_rational = 197.1, y_rational = 155.2}, {x_rational = 192.0, y_rational = 146.6}, {x_rational = 186.8, y_rational = 138.1}, {x_rational = 181.7, y_rational = 129.5}, {x_rational = 176.5, y_rational = 120.9}, {x_rational = 171.4, y_rational = 112.3}}, lnk0 = {{id = 0, back = true}}, lnk1 = {}},
      -- segment 4 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 420.0, y_rational = 440.0}, {x_rational = 430.0, y_rational = 440.0}, {x_rational = 440.0, y_rational = 440.0}, {x_rational = 450.0, y_rational = 440.0}, {x_rational = 460.0, y_rational = 440.0}, {x_rational = 470.0, y_rational = 440.0}, {x_rational = 480.0, y_rational = 440.0}, {x_rational = 490.0, y_rational = 440.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 5 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 515.0, y_rational = 440.0}, {x_rational = 525.0, y_rational = 440.0}, {x_rational = 535.0, y_rational = 440.0}, {x_rational = 545.0, y_rational = 440.0}, {x_rational = 555.0, y_rational = 440.0}, {x_rational = 565.0, y_rational = 440.0}, {x_rational = 575.0, y_rational = 440.0}, {x_rational = 585.0, y_rational = 440.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 6 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 610.0, y_rational = 440.0}, {x_rational = 620.0, y_rational = 440.0}, {x_rational = 630.0, y_rational = 440.0}, {x_rational = 640.0, y_rational = 440.0}, {x_rational = 650.0, y_rational = 440.0}, {x_rational = 660.0, y_rational = 440.0}, {x_rational = 670.0, y_rational = 440.0}, {x_rational = 680.0, y_rational = 440.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 7 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 705.0, y_rational = 440.0}, {x_rational = 715.0, y_rational = 440.0}, {x_rational = 725.0, y_rational = 440.0}, {x_rational = 735.0, y_rational = 440.0}, {x_rational = 745.0, y_rational = 440.0}, {x_rational = 755.0, y_rational = 440.0}, {x_rational = 765.0, y_rational = 440.0}, {x_rational = 775.0, y_rational = 440.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 8 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 800.0, y_rational = 440.0}, {x_rational = 810.0, y_rational = 440.0}, {x_rational = 820.0, y_rational = 440.0}, {x_rational = 830.0, y_rational = 440.0}, {x_rational = 840.0, y_rational = 440.0}, {x_rational = 850.0, y_rational = 440.0}, {x_rational = 860.0, y_rational = 440.0}, {x_rational = 870.0, y_rational = 440.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 9 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 895.0, y_rational = 440.0}, {x_rational = 905.0, y_rational = 440.0}, {x_rational = 915.0, y_rational = 440.0}, {x_rational = 925.0, y_rational = 440.0}, {x_rational = 935.0, y_rational = 440.0}, {x_rational = 945.0, y_rational = 440.0}, {x_rational = 955.0, y_rational = 440.0}, {x_rational = 965.0, y_rational = 440.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 10 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 420.0, y_rational = 480.0}, {x_rational = 430.0, y_rational = 480.0}, {x_rational = 440.0, y_rational = 480.0}, {x_rational = 450.0, y_rational = 480.0}, {x_rational = 460.0, y_rational = 480.0}, {x_rational = 470.0, y_rational = 480.0}, {x_rational = 480.0, y_rational = 480.0}, {x_rational = 490.0, y_rational = 480.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 11 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 515.0, y_rational = 480.0}, {x_rational = 525.0, y_rational = 480.0}, {x_rational = 535.0, y_rational = 480.0}, {x_rational = 545.0, y_rational = 480.0}, {x_rational = 555.0, y_rational = 480.0}, {x_rational = 565.0, y_rational = 480.0}, {x_rational = 575.0, y_rational = 480.0}, {x_rational = 585.0, y_rational = 480.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 12 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 610.0, y_rational = 480.0}, {x_rational = 620.0, y_rational = 480.0}, {x_rational = 630.0, y_rational = 480.0}, {x_rational = 640.0, y_rational = 480.0}, {x_rational = 650.0, y_rational = 480.0}, {x_rational = 660.0, y_rational = 480.0}, {x_rational = 670.0, y_rational = 480.0}, {x_rational = 680.0, y_rational = 480.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 13 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 705.0, y_rational = 480.0}, {x_rational = 715.0, y_rational = 480.0}, {x_rational = 725.0, y_rational = 480.0}, {x_rational = 735.0, y_rational = 480.0}, {x_rational = 745.0, y_rational = 480.0}, {x_rational = 755.0, y_rational = 480.0}, {x_rational = 765.0, y_rational = 480.0}, {x_rational = 775.0, y_rational = 480.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 14 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 800.0, y_rational = 480.0}, {x_rational = 810.0, y_rational = 480.0}, {x_rational = 820.0, y_rational = 480.0}, {x_rational = 830.0, y_rational = 480.0}, {x_rational = 840.0, y_rational = 480.0}, {x_rational = 850.0, y_rational = 480.0}, {x_rational = 860.0, y_rational = 480.0}, {x_rational = 870.0, y_rational = 480.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 15 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 895.0, y_rational = 480.0}, {x_rational = 905.0, y_rational = 480.0}, {x_rational = 915.0, y_rational = 480.0}, {x_rational = 925.0, y_rational = 480.0}, {x_rational = 935.0, y_rational = 480.0}, {x_rational = 945.0, y_rational = 480.0}, {x_rational = 955.0, y_rational = 480.0}, {x_rational = 965.0, y_rational = 480.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 16 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 420.0, y_rational = 520.0}, {x_rational = 430.0, y_rational = 520.0}, {x_rational = 440.0, y_rational = 520.0}, {x_rational = 450.0, y_rational = 520.0}, {x_rational = 460.0, y_rational = 520.0}, {x_rational = 470.0, y_rational = 520.0}, {x_rational = 480.0, y_rational = 520.0}, {x_rational = 490.0, y_rational = 520.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 17 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 515.0, y_rational = 520.0}, {x_rational = 525.0, y_rational = 520.0}, {x_rational = 535.0, y_rational = 520.0}, {x_rational = 545.0, y_rational = 520.0}, {x_rational = 555.0, y_rational = 520.0}, {x_rational = 565.0, y_rational = 520.0}, {x_rational = 575.0, y_rational = 520.0}, {x_rational = 585.0, y_rational = 520.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 18 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 610.0, y_rational = 520.0}, {x_rational = 620.0, y_rational = 520.0}, {x_rational = 630.0, y_rational = 520.0}, {x_rational = 640.0, y_rational = 520.0}, {x_rational = 650.0, y_rational = 520.0}, {x_rational = 660.0, y_rational = 520.0}, {x_rational = 670.0, y_rational = 520.0}, {x_rational = 680.0, y_rational = 520.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 19 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 705.0, y_rational = 520.0}, {x_rational = 715.0, y_rational = 520.0}, {x_rational = 725.0, y_rational = 520.0}, {x_rational = 735.0, y_rational = 520.0}, {x_rational = 745.0, y_rational = 520.0}, {x_rational = 755.0, y_rational = 520.0}, {x_rational = 765.0, y_rational = 520.0}, {x_rational = 775.0, y_rational = 520.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 20 (8 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 800.0, y_rational = 520.0}, {x_rational = 810.0, y_rational = 520.0}, {x_rational = 820.0, y_rational = 520.0}, {x_rational = 830.0, y_rational = 520.0}, {x_rational = 840.0, y_rational = 520.0}, {x_rational = 850.0, y_rational = 520.0}, {x_rational = 860.0, y_rational = 520.0}, {x_rational = 870.0, y_rational = 520.0}}, lnk0 = {}, lnk1 = {}},
      -- segment 21 (76 points)
      {tramo = "", cur_lnk0 = -1, cur_lnk1 = -1, points = {{x_rational = 230.0, y_rational = 560.0}, {x_rational = 240.0, y_rational = 560.0}, {x_rational = 250.0, y_rational = 560.0}, {x_rational = 260.0, y_rational = 560.0}, {x_rational = 270.0, y_rational = 560.0}, {x_rational = 280.0, y_rational = 560.0}, {x_rational = 290.0, y_rational = 560.0}, {x_rational = 300.0, y_rational = 560.0}, {x_rational = 310.0, y_rational = 560.0}, {x_rational = 320.0, y_rational = 560.0}, {x_rational = 330.0, y_rational = 560.0}, {x_rational = 340.0, y_rational = 560.0}, {x_rational = 350.0, y_rational = 560.0}, {x_rational = 360.0, y_rational = 560.0}, {x_rational = 370.0, y_rational = 560.0}, {x_rational = 380.0, y_rational = 560.0}, {x_rational = 390.0, y_rational = 560.0}, {x_rational = 400.0, y_rational = 560.0}, {x_rational = 410.0, y_rational = 560.0}, {x_rational = 420.0, y_rational = 560.0}, {x_rational = 430.0, y_rational = 560.0}, {x_rational = 440.0, y_rational = 560.0}, {x_rational = 450.0, y_rational = 560.0}, {x_rational = 460.0, y_rational = 560.0}, {x_rational = 470.0, y_rational = 560.0}, {x_rational = 480.0, y_rational = 560.0}, {x_rational = 490.0, y_rational = 560.0}, {x_rational = 500.0, y_rational = 560.0}, {x_rational = 510.0, y_rational = 560.0}, {x_rational = 520.0, y_rational = 560.0}, {x_rational = 530.0, y_rational = 560.0}, {x_rational = 540.0, y_rational = 560.0}, {x_rational = 550.0, y_rational = 560.0}, {x_rational = 560.0, y_rational = 560.0}, {x_rational = 570.0, y_rational = 560.0}, {x_rational = 580.0, y_rational = 560.0}, {x_rational = 590.0, y_rational = 560.0}, {x_rational = 600.0, y_rational = 560.0}, {x_rational = 610.0, y_rational = 560.0}, {x_rational = 620.0, y_rational = 560.0}, {x_rational = 630.0, y_rational = 560.0}, {x_rational = 640.0, y_rational = 560.0}, {x_rational = 650.0, y_rational = 560.0}, {x_rational = 660.0, y_rational = 560.0}, {x_rational = 670.0, y_rational = 560.0}, {x_rational = 680.0, y_rational = 560.0}, {x_rational = 690.0, y_rational = 560.0}, {x_rational = 700.0, y_rational = 560.0}, {x_rational = 710.0, y_rational = 560.0}, {x_rational = 720.0, y_rational = 560.0}, {x_rational = 730.0, y_rational = 560.0}, {x_rational = 740.0, y_rational = 560.0}, {x_rational = 750.0, y_rational = 560.0}, {x_rational = 760.0, y_rational = 560.0}, {x_rational = 769.3, y_rational = 563.7}, {x_rational = 778.6, y_rational = 567.4}, {x_rational = 787.9, y_rational = 571.1}, {x_rational = 797.1, y_rational = 574.9}, {x_rational = 806.4, y_rational = 578.6}, {x_rational = 815.7, y_rational = 582.3}, {x_rational = 825.0, y_rational = 586.0}, {x_rational = 834.3, y_rational = 589.7}, {x_rational = 843.6, y_rational = 593.4}, {x_rational = 852.8, y_rational = 597.1}, {x_rational = 862.3, y_rational = 600.0}, {x_rational = 872.3, y_rational = 600.0}, {x_rational = 882.3, y_rational = 600.0}, {x_rational = 892.3, y_rational = 600.0}, {x_rational = 902.3, y_rational = 600.0}, {x_rational = 912.3, y_rational = 600.0}, {x_rational = 922.3, y_rational = 600.0}, {x_rational = 932.3, y_rational = 600.0}, {x_rational = 942.3, y_rational = 600.0}, {x_rational = 952.3, y_rational = 600.0}, {x_rational = 962.3, y_rational = 600.0}, {x_rational = 972.3, y_rational = 600.0}}, lnk0 = {{id = 0, back = false}, {id = 1, back = false}}, lnk1 = {}},
    },
  },
  -- The engine's lamp, at the front of the train while it runs.
  parts.picture({ name = "part_train", active = false, file = "scenes/station/part_train.png", x = 0, y = 0 }),
  {
    kind = "sprite",
    name = "lever_first",
    active = true,
    no_shine = true,
    tooltip_str_id = "station_lever_tip",
    pointer_id = 4,
    sprites = {
      { filename = "scenes/station/lever_left.png", x_rational = 300, y_rational = 610 },
      { filename = "scenes/station/lever_right.png", x_rational = 300, y_rational = 610 },
    },
    on_click_fnc = function()
      first_up = not first_up
      set_points()
    end,
  },
  {
    kind = "sprite",
    name = "lever_second",
    active = true,
    no_shine = true,
    tooltip_str_id = "station_lever_tip",
    pointer_id = 4,
    sprites = {
      { filename = "scenes/station/lever_left.png", x_rational = 300, y_rational = 400 },
      { filename = "scenes/station/lever_right.png", x_rational = 300, y_rational = 400 },
    },
    on_click_fnc = function()
      second_pier = not second_pier
      set_points()
    end,
  },
  {
    -- The bell sends the train off from its start.
    kind = "sprite",
    name = "start_bell",
    active = true,
    no_shine = true,
    tooltip_str_id = "station_bell_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/station/start_bell.png", x_rational = 880, y_rational = 360 } },
    on_click_fnc = function()
      set_points()
      track_reset()
    end,
  },
  parts.door({ name = "station_exit", scene = "square", tooltip_str_id = "station_exit_tip",
               file = "scenes/station/exit.png", x = 512, y = 640 }),
}

-- The captain's last page, brought to the pier by the train: read, it goes into the diary. It
-- comes right after the background, before the track, so that a click on it finds it first.
table.insert(level, 2, parts.diary_page({
  name = "harbour_letter",
  active = false,
  tooltip_str_id = "page_tip",
  file = "scenes/shop/page.png",
  x = 930,
  y = 262,
  note_text_str_id = "station_page_text",
  says = "page_read",
  page = "page_harbour_letter",
  -- It tells to cast off once the pages are together.
  tells = { "take_off" },
}))

level.on_enter_fnc = function()
  track_set_speed(1)
  set_points()
  if not lv_g.station_done then skip_set_w_table({ f = "station_skip", t = 45 }) end
end
