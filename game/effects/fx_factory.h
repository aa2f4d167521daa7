#pragma once

// Effects built from a Lua table, chosen by its "kind": "alpha", "timed", "pos", "pos_acc",
// "pos_spiral", "scale", "rotation", "tint"; any other kind gives a plain effect with the curve
// named by "f" (loaded from the same table) and the connector named by "con".

#include <memory>

class fx;
class timed_control_callback;

namespace QM50 {
class TLuaTable;
}

// Every effect gets the timed position sink, loads the table and takes "name"; "no_autoplay"
// true stops it. A timed effect gets the control callback.
std::unique_ptr<fx> fx_create(const QM50::TLuaTable& table, float* timed_sink, timed_control_callback* control);
