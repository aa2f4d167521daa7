// Effects and entities declare their properties once: the same declarations read them from a
// Lua table and write them back as save text.

#include "effects/ent_texture_tirel.h"
#include "effects/fx_pos.h"
#include "effects/fx_rotation.h"
#include "properties/datatype.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "properties/var_bind_callback_table.h"
#include "support/fx_test_support.h"

namespace {

// Binds through a table sink with a mirror; save(diff) writes the mirror.
struct bound {
  dt_table mirror;
  template <typename Declare>
  void bind(QM50::TLuaTable* table, Declare declare) {
    var_bind_callback_table cb;
    cb.set_primary(table);
    cb.set_mirror(&mirror);
    cb.set_creator(&global_datatype_creator());
    declare(cb);
  }
  std::string save(bool diff) {
    fh_wrapper_string out;
    mirror.write_lua(&out, 0, diff);
    return out.buffer();
  }
};

TEST(FxProperties, RotationReadsAndWritesItsProperties) {
  fx_test::lua_fixture lua;
  lua.run("e = {name = 'spin', turns_rational = 3, t_rational = 0.25, playing = true, dir = -1, speed_rational = 2}");
  auto table = lua.table("e");
  fx_rotation spin;
  bound b;
  b.bind(table.get(), [&](var_bind_callback& cb) { spin.declare_properties(cb); });
  EXPECT_EQ(spin.get_name(), "spin");
  EXPECT_EQ(spin.mTurns, 3.0f);
  EXPECT_EQ(spin.get_t(), 0.25f);
  EXPECT_TRUE(spin.is_playing());
  EXPECT_EQ(spin.get_dir(), -1);
  EXPECT_EQ(spin.get_speed(), 2.0f);
  // The difference save writes what changed since binding.
  EXPECT_EQ(b.save(true), "{\n}\n");
  spin.set_t(0.5f);  // dir -1: t = 0.5
  spin.set_looping(true);
  EXPECT_EQ(b.save(true), "{\n\tlooping = true,\n\tt_rational = 0.500000,\n}\n");
}

TEST(FxProperties, MovementDeclaresItsEndsFirst) {
  fx_test::lua_fixture lua;
  lua.run("e = {org_x_rational = 1, org_y_rational = 2, dest_x_rational = 100, dest_y_rational = 0}");
  auto table = lua.table("e");
  fx_pos_acc move;
  bound b;
  b.bind(table.get(), [&](var_bind_callback& cb) { move.declare_properties(cb); });
  EXPECT_EQ(move.mOrgY, 2.0f);
  EXPECT_EQ(move.mDestX, 100.0f);
  EXPECT_NEAR(move.mDistance, std::sqrt(99.0f * 99.0f + 4.0f), 1e-3f);  // recomputed after binding
  const std::string full = b.save(false);
  EXPECT_NE(full.find("\torg_x_rational = 1.000000,\n"), std::string::npos) << full;
  // Keys a table leaves out read the empty default text: a full save writes every value.
  EXPECT_NE(full.find("\tdir = 0,\n"), std::string::npos) << full;
}

TEST(FxProperties, SpriteBindsTheWholeLayoutSetThroughBindVars) {
  fx_test::lua_fixture lua;
  lua.run("s = {name = 'lamp', x_rational = 12, y_rational = 34, dx = 20, dy = 10, rot_rational = 0.5, clickable = true, "
          "tooltip_str_id = '', crop = true, crop_x2 = 5, color = 255}");
  auto table = lua.table("s");
  ent_sprite sprite;
  bound b;
  b.bind(table.get(), [&](var_bind_callback& cb) { sprite.bind_vars(cb); });
  EXPECT_EQ(sprite.get_name(), "lamp");
  float x = 0, y = 0;
  sprite.get_pos(&x, &y);
  EXPECT_EQ(x, 12.0f);
  EXPECT_EQ(y, 34.0f);
  EXPECT_TRUE(sprite.is_clickable());
  EXPECT_EQ(sprite.get_rotation(), 0.5f);
  EXPECT_EQ(sprite.get_packed_color(), 255);
  // The name is always saved; unchanged values are not written in a difference save.
  const std::string diff = b.save(true);
  EXPECT_NE(diff.find("name = \"lamp\",\n"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("x_rational"), std::string::npos) << diff;
  sprite.set_pos(50, 34);
  EXPECT_NE(b.save(true).find("x_rational = 50.000000,\n"), std::string::npos);
}

}  // namespace
