/*
 * Maps kind names to functions that create entities. A table is copied into the map by
 * register_table, and create looks the name up and calls the stored function. The caller owns the
 * new entity.
 */
#include "entities/entity_factory.h"

#include "entities/button.h"
#include "entities/ent_clock.h"
#include "entities/ent_collection.h"
#include "entities/ent_group.h"
#include "entities/ent_part.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"

namespace {
// Gives each constructor the same plain function type, so the table can store it.
template <typename T>
entity* make() {
  return new T();
}

const entity_factory::kind_entry kEntityKinds[] = {
    {"texture", &make<ent_texture>},
    {"animation", &make<ent_animation>},
    {"group", &make<ent_group>},
    {"particles", &make<ent_part>},
    {"text", &make<ent_text>},
    {"text_teletype", &make<ent_text_teletype>},
    {"collection", &make<ent_collection>},
    {"button", &make<button>},
    {"clock", &make<ent_clock>},
    {nullptr, nullptr},
};
}  // namespace

void entity_factory::register_table(const kind_entry* table) {
  // The loop stops at the null name, so each table must end with one; a null table adds nothing.
  for (; table && table->name; ++table) mCreators[QM50::str(table->name)] = table->create;
}

entity* entity_factory::create(const QM50::str& kind) const {
  auto found = mCreators.find(kind);
  if (found == mCreators.end() || !found->second) return nullptr;
  return found->second();
}

const entity_factory::kind_entry* entity_factory::entity_kinds() { return kEntityKinds; }
