#pragma once

// Base of the requesters; it shares the class name and identity test of win_base_fx.

#include "ui/win_base_fx.h"

class win_req_base : public win_base_fx {};
