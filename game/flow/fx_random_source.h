#pragma once

// The random curves draw from the game's random generator through this one call.
float fx_random_unit();
