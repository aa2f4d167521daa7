-- The score of a finished game: points per jewel piece collected, a bonus for the challenge mode,
-- bonuses for skips and helps left unused, a time bonus that shrinks with every second played,
-- and a bonus for finishing. Four rank thresholds (the summary's ranks 0 to 4).
score = {
  per_piece = 500,
  per_challenge = 2000,
  max_per_skip = 3000, penalty_per_skip = 1000,
  max_per_help = 3000, penalty_per_help = 300,
  max_per_time = 6000, penalty_per_second = 3,
  per_second_round = 5000,
  ranks = { 6000, 9000, 12000, 15000 },
}

-- The medals the summary gives: the story's (index 5 of the game's medal names) and one per rank
-- reached, from index 0.
medals_idx = { story = 5, rank = 0 }
