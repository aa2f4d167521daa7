/*
 * Runs particle effects described by Lua scripts, whose expressions are compiled into operator
 * streams that run for each particle. Load runs the script; its calls return through bound C
 * functions that lay out members, compile expressions into a scratch stream and append that to the
 * init or anim stream. Update calls the script's Update function, through which particles are
 * spawned and initialised, then runs the anim stream over the live ones. Members must be allocated
 * before SetNumParticles fixes the block size. Under the lpsonescript setting systems share one
 * Lua state, so its bound functions are pointed at the system in use.
 */
#include "core/particles/luaparticlesystem.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/render/animatedtexture.h"
#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/particles/particlecollection.h"
#include "core/particles/particlerenderer.h"
#include "core/base/random.h"
#include "core/script/script.h"
#include "core/script/scriptcode.h"
#include "core/file/settings.h"
#include "core/base/systemhelpers.h"
#include "core/render/texture.h"
#include "core/script/luaowner.h"
#include "core/script/scripttimelimit.h"

// Text of the Lua library that SetUpScript runs once in each newly created state, after the C
// functions have been bound.
extern const char kEmbedded_particles[];
extern const unsigned kEmbedded_particles_size;

namespace QM50 {

namespace {

// Process-wide state of all systems (main thread only).
TRandom* gRandom = nullptr;
// Counts the systems of both modes. The destructor that brings it to 0 frees gRandom, and the next
// constructor seeds a new generator.
int32_t gLiveSystems = 0;
TScript* gSharedScript = nullptr;
int32_t gSharedUsers = 0;
// Only counts up, so a new system does not take over the Update<id> global of one that is still
// alive.
int32_t gNextSharedId = 0;
// Systems living in the shared state, and the one its functions are bound to.
std::vector<TLuaParticleSystem*> gSharedSystems;
TLuaParticleSystem* gSharedBound = nullptr;

const char* const kMemberMT = "ParticleMemberMT";

// The member value of a particle script: a member's offset and width, or a parameter.
struct TMemberValue {
  // Zero or more is a float offset into the particle block; a negative value is a parameter id, -1
  // for the first parameter added.
  int16_t offset;
  uint16_t width;
};
static_assert(sizeof(TMemberValue) == 4, "member values are 4 bytes");

bool SharedMode() { return GetSettingBool("lpsonescript"); }

// Drops the fraction and saturates, because converting a NaN or an out-of-range double to an
// integer is undefined in C++. For example 3.9 gives 3, -3.9 gives -3, 1e10 gives INT32_MAX and
// NaN gives 0.
int32_t Trunc(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Reads the state's own global table without metamethods. Code that wants the variables of one
// system in a shared state has to go through PushGlobals instead.
void GetGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
}

void SetGlobal(lua_State* L, const char* name) {
  // Value on top of the stack.
  lua_pushstring(L, name);
  // lua_rawset expects the key below the value, so the name is moved under the value the caller
  // pushed. Both are popped, leaving the stack one lower than on entry.
  lua_insert(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

// Runs a chunk whose errors are of no interest to anyone (the built-in texts).
void RunQuiet(lua_State* L, const char* text, size_t size, const char* chunkName) {
  // The saved top lets the final settop drop whatever a failed load or the call leaves behind, so
  // the stack is balanced on every path.
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, text, size, chunkName) == 0) TScriptTimeLimit::Call(L, 0, 0, 0);
  lua_settop(L, top);
}

// The member value at the index, null when the value is none.
TMemberValue* ToMember(lua_State* L, int index) {
  // Size alone would accept an unrelated userdata of 4 bytes, so the metatable is also compared by
  // identity with the registered one. The pop removes both tables before the index is used again,
  // which keeps a relative index valid.
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(TMemberValue)) return nullptr;
  if (!lua_getmetatable(L, index)) return nullptr;
  GetGlobal(L, kMemberMT);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same ? static_cast<TMemberValue*>(lua_touserdata(L, index)) : nullptr;
}

// Leaves the new value on the stack for the caller to return or store. The metatable must already
// be in the globals, which is why SetUpScript creates it before running any script.
void PushMember(lua_State* L, int16_t offset, uint16_t width) {
  auto* m = static_cast<TMemberValue*>(lua_newuserdata(L, sizeof(TMemberValue)));
  m->offset = offset;
  m->width = width;
  GetGlobal(L, kMemberMT);
  lua_setmetatable(L, -2);
}

// The system a bound function works on; null (logged once per function) once it has gone.
TLuaParticleSystem* Self(lua_State* L) { return LuaOwnedSelfAs<TLuaParticleSystem>(L); }

struct TFactory {
  const char* name;
  TParticleFunction::TCreate create;
  bool global;  // also a Lua function of that name
};

// Operator names as they appear in the cmd field of an expression table. Entries marked true also
// get a Lua constructor function from SetUpScript. Two names may share one operator: lt and fLess
// both create FLt.
const TFactory kFactories[] = {
    {"assign", &FAssign::Create, false},         {"lt", &FLt::Create, false},
    {"le", &FLe::Create, false},                 {"add", &FAdd::Create, false},
    {"unm", &FUnm::Create, false},               {"mul", &FMul::Create, false},
    {"div", &FDiv::Create, false},               {"sub", &FSub::Create, false},
    {"index", &FIndex::Create, false},           {"vindex", &FVIndex::Create, false},
    {"newindex", &FNewIndex::Create, false},     {"fTimeScale", &FTimeScale::Create, true},
    {"fAge", &FAge::Create, true},               {"fPick", &FPick::Create, true},
    {"fSelect", &FSelect::Create, true},         {"fFade", &FFade::Create, true},
    {"fHsl", &FHSL::Create, true},               {"fOpenCycle", &FOpenCycle::Create, true},
    {"fClosedCycle", &FClosedCycle::Create, true}, {"fAlpha", &FAlpha::Create, true},
    {"fDebug", &FDebug::Create, true},           {"fDistance", &FDistance::Create, true},
    {"f2dRadius", &F2dRadius::Create, true},     {"f2dRotation", &F2dRotation::Create, true},
    {"fVec", &FVec::Create, true},               {"fRange", &FRange::Create, true},
    {"fExpire", &FExpire::Create, true},         {"fLess", &FLt::Create, true},
    {"fLessEqual", &FLe::Create, true},
};

}  // namespace

TRandom* TLuaParticleSystem::GetSharedRandom() { return gRandom; }

TLuaParticleSystem::TLuaParticleSystem(TParticleRenderer* renderer) {
  mRenderer = renderer;
  // A renderer passed in is not deleted by this class; mOwnsRenderer is set here only for the
  // default one, and the destructor checks it.
  if (!mRenderer) {
    mRenderer = new T2dParticleRenderer();
    mOwnsRenderer = true;
  }
  mCollection = new TParticleCollection();
  // One generator serves all systems. It is seeded from the four words of a fresh GUID, so
  // separate runs get different sequences.
  if (!gRandom) {
    gRandom = new TRandom();
    uint32_t guid[4] = {};
    CreateGuid(guid);
    gRandom->SeedArray(guid, 4);
  }
  ++gLiveSystems;
  if (SharedMode()) mSharedId = gNextSharedId++;
  SetUpScript();
}

TLuaParticleSystem::~TLuaParticleSystem() {
  if (--gLiveSystems == 0) {
    delete gRandom;
    gRandom = nullptr;
  }
  // Decided by comparing pointers and not by reading the setting again, so a setting changed since
  // construction cannot make this system delete a state that others still use.
  if (mScript && mScript == gSharedScript) {
    gSharedSystems.erase(std::remove(gSharedSystems.begin(), gSharedSystems.end(), this), gSharedSystems.end());
    // The registry reference has to be released while the state still exists, so this comes before
    // the shared script may be deleted.
    ReleaseEnvironment();
    if (--gSharedUsers <= 0) {
      delete gSharedScript;
      gSharedScript = nullptr;
      gSharedUsers = 0;
      gSharedBound = nullptr;
    } else {
      lua_State* L = mScript->GetState();
      // Setting the global to nil drops the state's reference to this system's Update function, so
      // the full collection that follows can reclaim it and the environment it was holding.
      lua_pushnil(L);
      SetGlobal(L, str::Format("Update%d", mSharedId).c_str());
      lua_gc(L, LUA_GCCOLLECT, 0);
      // The state's functions must not stay bound to a system that is gone.
      if (gSharedBound == this) gSharedSystems.back()->BindFunctions();
    }
  } else {
    delete mScript;
  }
  mScript = nullptr;
  delete[] mBuffer;
  mBuffer = nullptr;
  delete mCollection;
  if (mOwnsRenderer) delete mRenderer;
}

// Returns everything derived from a script to empty. The collection is cleared before the buffer
// is deleted because its particle blocks were handed out from that buffer.
void TLuaParticleSystem::ResetCompileState() {
  mWidthsPoolUsed = 0;
  mScratchStream.clear();
  mInitStream.clear();
  mAnimStream.clear();
  mAnimBatchStale = true;
  mParameters.clear();
  mMemberWidths.clear();
  mCollection->Clear();
  delete[] mBuffer;
  mBuffer = nullptr;
}

// Gives the system a Lua state, its own or the shared one, and prepares it for Load. The order
// matters: the metatable and random functions first, then the system's environment, the
// constructors and bindings, then the library text, and last the renderer's attribute script,
// which may use all of them.
void TLuaParticleSystem::SetUpScript() {
  ResetCompileState();
  bool fresh = false;
  const bool shared = SharedMode();
  if (!shared || !gSharedScript) {
    delete mScript;
    mScript = new TScript();
    lua_State* L = mScript->GetState();
    // The math library is opened by hand, through a protected call, so a failure leaves only an
    // error message to pop and does not unwind through this code.
    lua_pushcfunction(L, luaopen_math);
    lua_pushstring(L, LUA_MATHLIBNAME);
    if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
    if (GetSettingBool("nojit")) TScript::DisableJit(L);
    lua_newtable(L);
    SetGlobal(L, kMemberMT);
    lua_pushcfunction(L, &TLuaParticleSystem::LuaRandomRange);
    SetGlobal(L, "RandomRange");
    lua_pushcfunction(L, &TLuaParticleSystem::LuaRandomFloat);
    SetGlobal(L, "RandomFloat");
    if (shared) {
      gSharedScript = mScript;
      ++gSharedUsers;
    }
    fresh = true;
  } else {
    mScript = gSharedScript;
    ++gSharedUsers;
  }
  lua_State* L = mScript->GetState();
  if (shared) {
    gSharedSystems.push_back(this);
    // The system's own globals: what its scripts set stays its own (two effects may use the
    // same names); what they read and do not set comes from the state's globals.
    ReleaseEnvironment();
    // Two tables are made: the environment, and a metatable whose __index is the state's global
    // table. A read that misses in the environment falls through to the globals, while a write
    // stays in the environment.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    mEnvRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  for (const TFactory& f : kFactories) {
    mFactories[f.name] = f.create;
    if (!f.global) continue;
    // For fAge this defines: function fAge(...) return CreateValue('fAge',{...}); end. CreateValue
    // is looked up when the constructor is called, so these definitions may precede the library
    // text.
    const str text = str::Format("function %s(...) return CreateValue('%s',{...}); end", f.name, f.name);
    RunQuiet(L, text.c_str(), static_cast<size_t>(text.ByteLength()), text.c_str());
  }
  BindFunctions();
  if (fresh) RunQuiet(L, kEmbedded_particles, kEmbedded_particles_size, "particles.lua");

  // Zeroed before the renderer's attribute script, so the members it allocates start at offset 0.
  // CreateParticles relies on this when it copies the renderer's default particle to the front of
  // each block.
  mFloatsPerParticle = 0;
  const str attributes = mRenderer->GetAttributeScript();
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, attributes.c_str(), static_cast<size_t>(attributes.ByteLength()),
                      "TLuaParticleSystem ParticleRenderer init string") == 0) {
    SetChunkEnvironment(L);
    TScriptTimeLimit::Call(L, 0, 0, 0);
  }
  lua_settop(L, top);
}

// Does nothing when there is no reference, and resets it to LUA_NOREF, so repeated calls are
// harmless.
void TLuaParticleSystem::ReleaseEnvironment() {
  if (mEnvRef != LUA_NOREF && mScript) luaL_unref(mScript->GetState(), LUA_REGISTRYINDEX, mEnvRef);
  mEnvRef = LUA_NOREF;
}

// Pushes one table on either path: the system's environment in a shared state, otherwise the
// state's globals. The caller has to pop it.
void TLuaParticleSystem::PushGlobals(lua_State* L) const {
  if (mEnvRef != LUA_NOREF)
    lua_rawgeti(L, LUA_REGISTRYINDEX, mEnvRef);
  else
    lua_pushvalue(L, LUA_GLOBALSINDEX);
}

// Expects the loaded chunk on top of the stack and leaves it there. It must run between loading
// and calling, since the chunk resolves its globals through this table once it runs.
void TLuaParticleSystem::SetChunkEnvironment(lua_State* L) const {
  if (mEnvRef == LUA_NOREF) return;
  PushGlobals(L);
  lua_setfenv(L, -2);
}

void TLuaParticleSystem::DoString(const str& text) {
  if (mEnvRef == LUA_NOREF) {
    mScript->DoLuaString(text);
    return;
  }
  lua_State* L = mScript->GetState();
  const int top = lua_gettop(L);
  // Mode "t" admits source text only; Load uses "b" for the code it gets from LoadScriptCode.
  if (luaL_loadbufferx(L, text.c_str(), static_cast<size_t>(text.ByteLength()), text.c_str(), "t") == 0) {
    SetChunkEnvironment(L);
    if (mScript->RunFunction(0, 0) != 0 && lua_type(L, -1) == LUA_TSTRING)
      DebugLog(str::Format("Particle script error: %s", str(lua_tostring(L, -1))));
  } else {
    DebugLog(str::Format("Particle script not parsed: %s", str(lua_tostring(L, -1))));
  }
  lua_settop(L, top);
}

// Makes every C function of the state act on this system. Each closure carries two values: the
// owner record that Self resolves, and the option count that only LuaSetRendererOption reads.
void TLuaParticleSystem::BindFunctions() {
  lua_State* L = mScript->GetState();
  struct TBinding {
    const char* name;
    lua_CFunction fn;
    int options;  // number of values of the renderer option functions
  };
  static const TBinding kBindings[] = {
      {"SetRendererOption1", &LuaSetRendererOption, 1},
      {"SetRendererOption2", &LuaSetRendererOption, 2},
      {"SetRendererOption3", &LuaSetRendererOption, 3},
      {"SetRendererOption4", &LuaSetRendererOption, 4},
      {"SetNumParticles", &LuaSetNumParticles, 0},
      {"_SetTexture", &LuaSetTexture, 0},
      {"GetParticleCount", &LuaGetParticleCount, 0},
      {"Allocate", &LuaAllocate, 0},
      {"GetParticleMemberParts", &LuaGetParticleMemberParts, 0},
      {"CompileParam", &LuaCompileParam, 0},
      {"AccumulateInitStream", &LuaAccumulateInitStream, 0},
      {"AccumulateAnimStream", &LuaAccumulateAnimStream, 0},
  };
  for (const TBinding& b : kBindings) {
    LuaPushOwnerRecord(L, b.name, this, GetLuaAlive());
    lua_pushinteger(L, b.options);
    lua_pushcclosure(L, b.fn, 2);
    SetGlobal(L, b.name);
  }
  BindEmission();
  if (mScript == gSharedScript) {
    gSharedBound = this;
    // The library's helpers set the globals of the system being loaded (particles.lua).
    PushGlobals(L);
    SetGlobal(L, "_PARTICLE_ENV");
  }
}

// Rebinds just the functions a script needs while it updates, so Update can do this each frame in
// a shared state without repeating the whole of BindFunctions.
void TLuaParticleSystem::BindEmission() {
  lua_State* L = mScript->GetState();
  LuaPushOwnedFunction(L, "CreateParticles", &LuaCreateParticles, this, GetLuaAlive());
  SetGlobal(L, "CreateParticles");
  LuaPushOwnedFunction(L, "Done", &LuaDone, this, GetLuaAlive());
  SetGlobal(L, "Done");
  LuaPushOwnerRecord(L, "GetParticleCount", this, GetLuaAlive());
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, &LuaGetParticleCount, 2);
  SetGlobal(L, "GetParticleCount");
}

// A name containing ".lua" is a script file; any other string is itself run as Lua source. False
// is returned only when the file is missing or its code cannot be obtained; errors from running
// the script do not change the result.
bool TLuaParticleSystem::Load(const str& name) {
  mAccumulator = 0.0f;
  lua_State* L = mScript->GetState();
  // In a shared state the script's top-level calls act on the system that loads it.
  if (mScript == gSharedScript) BindFunctions();
  if (name.Find(".lua") < 0) {
    DoString(name);
  } else {
    if (!FileExists(name)) return false;
    // The folder keeps its slash so names can be appended directly. For "particles/smoke/puff.lua"
    // it is "particles/smoke/" and the package path becomes "particles/smoke/?;fx/?"; without a
    // slash the folder is empty.
    const size_t slash = name.View().rfind('/');
    mFolder = slash != std::string_view::npos ? str(name.c_str(), static_cast<int>(slash + 1)) : str();
    const str packagePath = mFolder + "?;fx/?";
    str error;
    mCode = TScript::LoadScriptCode(name, packagePath, &error);
    if (!mCode) {
      DebugLog(str::Format("Particle script %s not loaded: %s", name, error));
      return false;
    }
    mScript->SetPackagePath(packagePath);
    const str bytes = mCode->GetCode();
    const str chunkName = str("@") + name;
    const int top = lua_gettop(L);
    if (luaL_loadbufferx(L, bytes.c_str(), static_cast<size_t>(mCode->GetLength()), chunkName.c_str(), "b") == 0) {
      SetChunkEnvironment(L);
      mScript->RunFunction(0, 0);
    } else {
      DebugLog(str::Format("Particle script %s not loaded: %s", name, str(lua_tostring(L, -1))));
    }
    lua_settop(L, top);
  }
  if (mScript == gSharedScript) {
    // Update is fetched through the environment and stored in the state's globals under this
    // system's number, such as Update3, where the Update method finds it. lua_remove takes out the
    // table beneath the value, leaving just what SetGlobal consumes.
    PushGlobals(L);
    lua_getfield(L, -1, "Update");
    lua_remove(L, -2);
    SetGlobal(L, str::Format("Update%d", mSharedId).c_str());
  }
  mDone = false;
  return true;
}

// The script receives seconds, so 16 ms arrives as 0.016, while the animation pass keeps whole
// milliseconds. The script runs first, so particles it spawns take part in this frame's pass.
void TLuaParticleSystem::Update(uint32_t milliseconds) {
  const float seconds = static_cast<float>(milliseconds / 1000.0);
  lua_State* L = mScript->GetState();
  str name = "Update";
  if (mScript == gSharedScript) {
    BindEmission();
    name = str::Format("Update%d", mSharedId);
  }
  // Called through the API: the number never passes through text, whatever the locale.
  const int top = lua_gettop(L);
  GetGlobal(L, name.c_str());
  if (lua_isfunction(L, -1)) {
    lua_pushnumber(L, seconds);
    mScript->RunFunction(1, 0);
  } else if (!lua_isnil(L, -1)) {
    DebugLog(str::Format("Particle system: %s is not a function", name));
  }
  lua_settop(L, top);
  AnimatePass(milliseconds);
}

bool TLuaParticleSystem::AnimatesInBatches() {
  // Compiling waits until the first pass after a change. Whatever alters the anim stream or the
  // member widths must set mAnimBatchStale, or the batch would keep running the old program. When
  // compiling does not succeed, AnimatePass takes the particle by particle path.
  if (mAnimBatchStale) {
    TParticleRegisters view;
    view.SetWidths(mMemberWidths.data(), static_cast<int32_t>(mMemberWidths.size()));
    mAnimBatch.Compile(mAnimStream.data(), static_cast<int32_t>(mAnimStream.size()), view.FloatCount());
    mAnimBatchStale = false;
  }
  return mAnimBatch.IsCompiled();
}

void TLuaParticleSystem::AnimateBatches(uint32_t milliseconds) {
  TKsLinkList<float*>& live = mCollection->GetLiveList();
  const TKsList<float*>::Iterator end = live.End();
  TKsList<float*>::Iterator it = live.Begin();
  float* blocks[TParticleBatch::kLanes];
  bool alive[TParticleBatch::kLanes];
  bool more = true;
  while (more && !it.Equals(end)) {
    // Remembers where the group starts while it moves past the group's end. If kLanes were 8, 20
    // live particles would run as groups of 8, 8 and 4.
    TKsList<float*>::Iterator first = it;
    int32_t n = 0;
    while (n < TParticleBatch::kLanes && !it.Equals(end)) {
      float** slot = it.Get();
      if (!slot) {
        more = false;
        break;
      }
      blocks[n++] = *slot;
      it.Next();
    }
    mAnimBatch.Run(blocks, n, milliseconds, alive);
    if (std::find(alive, alive + n, false) == alive + n) continue;
    // The expired blocks go to the free list in the order a particle by particle pass frees them.
    for (int32_t i = 0; i < n; ++i) {
      if (alive[i]) {
        first.Next();
      } else {
        // The iterator moves on before the kill, because the killed node leaves the live list and
        // could no longer lead to the next one.
        TKsList<float*>::Iterator dead = first;
        first.Next();
        mCollection->KillParticle(std::move(dead));
      }
    }
  }
}

// Runs the anim stream once over each live particle, in batches if the stream could be compiled
// and otherwise through RunParticleStream. Both paths move expired particles to the free list in
// the same order.
void TLuaParticleSystem::AnimatePass(uint32_t milliseconds) {
  if (mCollection->GetCount() == 0) return;
  if (AnimatesInBatches()) {
    AnimateBatches(milliseconds);
    return;
  }
  TParticleStack stack;
  TParticleRegisters view;
  view.SetWidths(mMemberWidths.data(), static_cast<int32_t>(mMemberWidths.size()));
  view.time = milliseconds;
  TParticleEvalContext context;
  context.system = this;
  context.stack = &stack;
  TKsLinkList<float*>& live = mCollection->GetLiveList();
  const TKsList<float*>::Iterator end = live.End();
  TKsList<float*>::Iterator it = live.Begin();
  const int32_t count = static_cast<int32_t>(mAnimStream.size());
  while (!it.Equals(end)) {
    float** slot = it.Get();
    if (!slot) break;
    // One register view serves all particles; only its data pointer changes, so member offsets
    // resolve inside the current block.
    view.data = *slot;
    RunParticleStream(mAnimStream.data(), count, view, context);
    if (view.alive) {
      it.Next();
    } else {
      TKsList<float*>::Iterator dead = it;
      it.Next();
      mCollection->KillParticle(std::move(dead));
    }
  }
}

void TLuaParticleSystem::CreateParticles(float count) {
  if (mCollection->GetCapacity() == 0) return;
  if (!std::isfinite(count)) return;
  // Fractions carry over between calls, and a particle is spawned while the sum is above 0. With
  // 0.25 per call the first call spawns one and leaves -0.75, and the next spawn comes on the
  // fifth call.
  mAccumulator += count;
  TParticleStack stack;
  TParticleRegisters view;
  view.SetWidths(mMemberWidths.data(), static_cast<int32_t>(mMemberWidths.size()));
  view.time = 0;
  TParticleEvalContext context;
  context.system = this;
  context.stack = &stack;
  const int32_t defaults = std::min(mRenderer->GetFloatsPerParticle(), mFloatsPerParticle);
  const int32_t count32 = static_cast<int32_t>(mInitStream.size());
  while (mAccumulator > 0.0f) {
    mAccumulator -= 1.0f;
    TKsLinkList<float*>& free = mCollection->GetFreeList();
    float** front = free.IsEmpty() ? nullptr : free.Front();
    if (!front || !*front) {
      // With no free block the remaining demand is dropped, so a full system does not release a
      // burst once particles expire.
      mAccumulator = 0.0f;
      break;
    }
    float* block = mCollection->Spawn();
    // A reused block still holds its last particle's values. It is zeroed, then given the
    // renderer's defaults, and only then does the init stream run, so script expressions have the
    // last word.
    std::memset(block, 0, sizeof(float) * static_cast<size_t>(mFloatsPerParticle));
    if (defaults > 0) std::memcpy(block, mRenderer->GetDefaultParticle(), sizeof(float) * static_cast<size_t>(defaults));
    view.data = block;
    RunParticleStream(mInitStream.data(), count32, view, context);
  }
}

void TLuaParticleSystem::SetNumParticles(int32_t count) {
  if (count < 0) count = 0;
  if (count > kMaxParticles) {
    DebugLog(str::Format("SetNumParticles: %d particles refused, at most %d", count, kMaxParticles));
    return;
  }
  delete[] mBuffer;
  // The product is formed in size_t, and the extra float keeps the array non-empty when the count
  // or width is 0. For example 100 particles of 12 floats take 1201 floats, all zeroed.
  mBuffer = new float[static_cast<size_t>(count) * static_cast<size_t>(mFloatsPerParticle) + 1]();
  mCollection->Allocate(count, mFloatsPerParticle, mBuffer);
}

void TLuaParticleSystem::SetTextureByName(const str& name) {
  // Assets first (animated or plain textures), in the order: registered, registered in the
  // script's folder, loaded, loaded from the script's folder. An asset of another kind changes
  // nothing.
  if (TAssetManager* manager = TAssetManager::Get()) {
    std::shared_ptr<TAsset> asset = manager->Find(name);
    if (!asset && !mFolder.IsEmpty()) asset = manager->Find(mFolder + name);
    if (!asset) asset = manager->LoadAsset(name, false, true);
    if (!asset && !mFolder.IsEmpty()) asset = manager->LoadAsset(mFolder + name, false, true);
    if (asset) {
      if (std::shared_ptr<TAnimatedTexture> animated = AssetCast<TAnimatedTexture>(asset))
        mRenderer->SetTexture(animated);
      else if (std::shared_ptr<TTexture> texture = AssetCast<TTexture>(asset))
        mRenderer->SetTexture(texture);
      return;
    }
  }
  // Image textures are found by the texture layer.
  std::shared_ptr<TTexture> texture = TTexture::Get(name);
  if (!texture && !mFolder.IsEmpty()) texture = TTexture::Get(mFolder + name);
  if (texture) mRenderer->SetTexture(texture);
}

void TLuaParticleSystem::SetAlpha(float alpha) {
  if (alpha < 0.0f) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  mAlpha = alpha;
}

void TLuaParticleSystem::Draw(const TVec3& origin) {
  if (mCollection->GetCount() == 0) return;
  mRenderer->Render(origin, mAlpha, mCollection->GetLiveList(), mCollection->GetCapacity());
}

int32_t TLuaParticleSystem::GetParticleCount() const { return mCollection->GetCount(); }

// Ids are negative to stay apart from member offsets: the third parameter gets -3 and lies at
// index 2 for GetParameter. The limit of 32767 keeps an id within the int16_t of TMemberValue. A
// return of 0 means the parameter was refused.
int32_t TLuaParticleSystem::AddGlobalParameter(const str& name, TParticleFunction* op) {
  if (!op || mParameters.size() >= 32767) return 0;
  mParameters.push_back(op);
  const int32_t n = static_cast<int32_t>(mParameters.size());
  lua_State* L = mScript->GetState();
  PushGlobals(L);
  PushMember(L, static_cast<int16_t>(-n), op->GetResultWidth(0, nullptr));
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
  op->SetName(name);
  return -n;
}

TParticleFunction* TLuaParticleSystem::GetParameter(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(mParameters.size())) return nullptr;
  return mParameters[static_cast<size_t>(index)];
}

// Leaves out untouched when the name is unknown, so the caller must pass an empty pointer and test
// it afterwards.
void TLuaParticleSystem::CreateOperator(lua_State* L, const str& name, std::shared_ptr<TParticleFunction>* out) {
  auto found = mFactories.find(name);
  if (found != mFactories.end() && found->second) {
    out->reset(found->second());
    return;
  }
  // The name comes from the script: it is handed to the alert as a value, never spliced into
  // Lua text.
  const int top = lua_gettop(L);
  GetGlobal(L, "_ALERT");
  if (lua_isfunction(L, -1)) {
    const str message = str::Format("Type not found: %s", name);
    lua_pushlstring(L, message.c_str(), static_cast<size_t>(message.ByteLength()));
    TScriptTimeLimit::Call(L, 1, 0, 0);
  }
  lua_settop(L, top);
}

// Appends the value at index to the scratch stream, operands before their operator, and pushes its
// width in floats, or 0 if it cannot be compiled. The return value is the number of Lua results.
// The index must be absolute, since keys are pushed before the table is read.
int TLuaParticleSystem::CompileParam(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, index))) {
    const float v = static_cast<float>(lua_tonumber(L, index));
    mScratchStream.push_back(TParticleStreamEntry{std::make_shared<FPush<1>>(&v)});
    lua_pushinteger(L, 1);
    return 1;
  }
  if (type == LUA_TUSERDATA) {
    TMemberValue* m = ToMember(L, index);
    if (!m) {
      lua_pushinteger(L, 0);
      return 1;
    }
    const uint8_t width = static_cast<uint8_t>(m->width);
    // The offset is passed on with its sign, so one operator reads both particle members and
    // parameters.
    mScratchStream.push_back(TParticleStreamEntry{std::make_shared<FGetParticleParam>(m->offset, width)});
    lua_pushinteger(L, width);
    return 1;
  }
  if (type != LUA_TTABLE) {
    lua_pushinteger(L, 0);
    return 1;
  }
  const int m = static_cast<int>(lua_objlen(L, index));
  bool allNumbers = true;
  for (int i = 1; i <= m && allNumbers; ++i) {
    lua_rawgeti(L, index, i);
    allNumbers = lua_isnumber(L, -1) != 0;
    lua_pop(L, 1);
  }
  lua_pushstring(L, "cmd");
  lua_rawget(L, index);
  const bool hasCmd = !lua_isnil(L, -1);
  str name;
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) name = str(lua_tostring(L, -1));
  lua_pop(L, 1);

  // A plain list such as {1, 0, 0, 1} becomes a single constant of width 4. A list of 0, 1 or more
  // than 4 numbers yields no Lua result.
  if (!hasCmd && allNumbers) {
    if (m < 2 || m > 4) return 0;
    float v[4] = {};
    for (int i = 1; i <= m; ++i) {
      lua_rawgeti(L, index, i);
      v[i - 1] = static_cast<float>(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    std::shared_ptr<TParticleFunction> op;
    if (m == 2) op = std::make_shared<FPush<2>>(v);
    if (m == 3) op = std::make_shared<FPush<3>>(v);
    if (m == 4) op = std::make_shared<FPush<4>>(v);
    mScratchStream.push_back(TParticleStreamEntry{op});
    lua_pushinteger(L, m);
    return 1;
  }

  // An expression: its operands first, then its operator.
  int params = 0;
  if (!name.IsEmpty()) {
    lua_pushstring(L, "params");
    lua_rawget(L, index);
  } else {
    // Without a usable cmd the table is its own operand list, so {fAge(), 0, 1} is compiled as an
    // fVec of three operands.
    lua_pushvalue(L, index);
    name = "fVec";
  }
  params = lua_gettop(L);
  if (!lua_istable(L, params)) return luaL_error(L, "particle expression '%s' has no operand table", name.c_str());
  const size_t n = lua_objlen(L, params);
  if (n > 255) return luaL_error(L, "particle expression '%s' has %d operands, at most 255", name.c_str(), int(n));
  // The operands are compiled before this operator takes its pool slots or joins the stream, so
  // nested expressions finish their own entries first. The result is read as a table of operand
  // widths.
  GetGlobal(L, "CompileParameters");
  lua_pushvalue(L, params);
  lua_call(L, 1, 1);
  const int widthTable = lua_gettop(L);

  std::shared_ptr<TParticleFunction> op;
  CreateOperator(L, name, &op);
  if (!op) {
    lua_pushinteger(L, 0);
    return 1;
  }
  TParticleStreamEntry entry;
  entry.op = op;
  entry.count = static_cast<uint8_t>(n);
  uint8_t* widths = entry.inlineWidths;
  if (n > 3) {
    // The pool's used count wraps at 256 and n is at most 255: the widths stay inside the pool.
    widths = mWidthsPool + mWidthsPoolUsed;
    entry.pooledWidths = widths;
    // The 8-bit count wraps: with 254 used and 5 operands, slots 254 to 258 are written and the
    // count becomes 3.
    mWidthsPoolUsed = static_cast<uint8_t>(mWidthsPoolUsed + n);
  }
  for (size_t i = 1; i <= n; ++i) {
    double w = 0;
    if (lua_istable(L, widthTable)) {
      lua_rawgeti(L, widthTable, static_cast<int>(i));
      w = lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
    widths[i - 1] = static_cast<uint8_t>(Trunc(w));
  }
  const uint8_t result = op->GetResultWidth(entry.count, entry.GetWidths());
  mScratchStream.push_back(entry);
  lua_pushinteger(L, result);
  return 1;
}

// Lua functions.

int TLuaParticleSystem::LuaSetRendererOption(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  if (!self) return 0;
  const int count = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  float values[4] = {};
  // Values follow the name, so the first is argument 2. Entries beyond the count stay 0:
  // SetRendererOption2 called with 0.5 and 1 passes {0.5, 1, 0, 0}.
  for (int i = 0; i < count && i < 4; ++i) values[i] = static_cast<float>(lua_tonumber(L, 2 + i));
  const char* name = lua_tostring(L, 1);
  self->mRenderer->SetOption(name ? str(name) : str(), values);
  return 0;
}

int TLuaParticleSystem::LuaSetNumParticles(lua_State* L) {
  if (TLuaParticleSystem* self = Self(L)) self->SetNumParticles(Trunc(lua_tonumber(L, 1)));
  return 0;
}

int TLuaParticleSystem::LuaSetTexture(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  if (!self) return 0;
  const char* name = lua_tostring(L, 1);
  self->SetTextureByName(name ? str(name) : str());
  return 0;
}

int TLuaParticleSystem::LuaCreateParticles(lua_State* L) {
  if (TLuaParticleSystem* self = Self(L)) self->CreateParticles(static_cast<float>(lua_tonumber(L, 1)));
  return 0;
}

int TLuaParticleSystem::LuaGetParticleCount(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  lua_pushinteger(L, self ? self->GetParticleCount() : 0);
  return 1;
}

int TLuaParticleSystem::LuaDone(lua_State* L) {
  // Only sets the flag; Update and Draw do not test it, so particles still alive continue to move
  // and be drawn.
  if (TLuaParticleSystem* self = Self(L)) self->mDone = true;
  return 0;
}

int TLuaParticleSystem::LuaAllocate(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  if (!self) return 0;
  const int32_t width = Trunc(lua_tonumber(L, 1)) & 0xFF;
  // SetNumParticles has already sized the blocks with the old width, so a later member would lie
  // outside them. A refused call returns nothing, which the script sees as nil.
  if (self->mCollection->GetCapacity() > 0) {
    DebugLog("Particle member refused: Allocate after SetNumParticles would outgrow the particle blocks");
    return 0;
  }
  if (self->mFloatsPerParticle + width > kMaxFloatsPerParticle ||
      static_cast<int32_t>(self->mMemberWidths.size()) >= kMaxMembers) {
    DebugLog(str::Format("Particle member refused: a particle holds at most %d floats in %d members",
                         kMaxFloatsPerParticle, kMaxMembers));
    return 0;
  }
  // The new member starts where the last one ended: widths 3 and then 4 get offsets 0 and 3, and
  // the total becomes 7.
  PushMember(L, static_cast<int16_t>(self->mFloatsPerParticle), static_cast<uint16_t>(width));
  self->mFloatsPerParticle += width;
  self->mMemberWidths.push_back(static_cast<uint8_t>(width));
  self->mAnimBatchStale = true;
  return 1;
}

int TLuaParticleSystem::LuaGetParticleMemberParts(lua_State* L) {
  TMemberValue* m = ToMember(L, 1);
  if (!m) return luaL_error(L, "GetParticleMemberParts: the argument is not a particle member");
  lua_pushinteger(L, m->offset);
  lua_pushinteger(L, m->width);
  return 2;
}

int TLuaParticleSystem::LuaCompileParam(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  return self ? self->CompileParam(L, 1) : 0;
}

int TLuaParticleSystem::LuaAccumulateInitStream(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  if (!self) return 0;
  // Takes over what CompileParam has gathered and empties the scratch stream for the next
  // expression. The batch stays valid because it is compiled from the anim stream alone.
  self->mInitStream.insert(self->mInitStream.end(), self->mScratchStream.begin(), self->mScratchStream.end());
  self->mScratchStream.clear();
  return 0;
}

int TLuaParticleSystem::LuaAccumulateAnimStream(lua_State* L) {
  TLuaParticleSystem* self = Self(L);
  if (!self) return 0;
  self->mAnimStream.insert(self->mAnimStream.end(), self->mScratchStream.begin(), self->mScratchStream.end());
  self->mScratchStream.clear();
  self->mAnimBatchStale = true;
  return 0;
}

int TLuaParticleSystem::LuaRandomRange(lua_State* L) {
  const int32_t low = Trunc(lua_tonumber(L, 1));
  const int32_t high = Trunc(lua_tonumber(L, 2));
  TRandom& rng = ParticleRandom();
  const double u = mt_genrand_res53(rng);
  // The span is computed in double so that extreme limits cannot overflow an int32_t. Both ends
  // are included: for 1 to 3, u = 0.5 gives 1 + trunc(1.5) = 2.
  const double value = static_cast<double>(low) + std::trunc(u * (static_cast<double>(high) - low + 1.0));
  lua_pushnumber(L, value);
  return 1;
}

int TLuaParticleSystem::LuaRandomFloat(lua_State* L) {
  // The factor is 2 to the power -32, so a raw 2147483648 gives 0.5. Narrowing to float can round
  // a result just below 1 up to 1.
  const float value = static_cast<float>(static_cast<double>(ParticleRandom().Next()) * (1.0 / 4294967296.0));
  lua_pushnumber(L, value);
  return 1;
}

}  // namespace QM50
