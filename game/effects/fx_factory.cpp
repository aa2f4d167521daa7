/*
 * Turns a Lua table into a configured effect: the kind picks the class, then the sink, the table's
 * keys and the name are applied in one shared tail. The result has no target and has not been
 * restarted, so the caller must do both before it plays on an entity.
 */
#include "effects/fx_factory.h"

#include "core/script/luatable.h"
#include "effects/fx_alpha.h"
#include "effects/fx_pos.h"
#include "effects/fx_rotation.h"
#include "effects/fx_scale.h"
#include "effects/fx_timed.h"
#include "effects/fx_tint.h"

using namespace QM50;

std::unique_ptr<fx> fx_create(const TLuaTable& table, float* timed_sink, timed_control_callback* control) {
  const str kind = table.GetString("kind", str());
  std::unique_ptr<fx> e;
  if (kind == "alpha") {
    e = std::make_unique<fx_alpha>();
  } else if (kind == "timed") {
    auto timed = std::make_unique<fx_timed>();
    // Kept as a plain pointer, like the sink, so both must outlive the effect's use of them.
    timed->set_control(control);
    e = std::move(timed);
  } else if (kind == "pos") {
    e = std::make_unique<fx_pos>();
  } else if (kind == "pos_acc") {
    e = std::make_unique<fx_pos_acc>();
  } else if (kind == "pos_spiral") {
    e = std::make_unique<fx_pos_spiral>();
  } else if (kind == "scale") {
    e = std::make_unique<fx_scale>();
  } else if (kind == "rotation") {
    e = std::make_unique<fx_rotation>();
  } else if (kind == "tint") {
    e = std::make_unique<fx_tint>();
  } else {
    e = std::make_unique<fx>();
    std::unique_ptr<fx_f> curve = fx_create_curve(table.GetString("f", str()));
    // The base fx::load reads nothing, so the curve is loaded here.
    if (curve) curve->load(table);
    e->own_curve(std::move(curve));
    e->own_connector(fx_create_connector(table.GetString("con", str())));
  }
  e->set_timed_sink(timed_sink);
  e->load(table);
  e->set_name(table.GetString("name", str()));
  if (table.GetBool("no_autoplay", false)) e->set_playing(false);
  return e;
}
