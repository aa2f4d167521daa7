#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/particles/particlebatch.h"
#include "core/particles/particlefunction.h"
#include "core/base/str.h"
#include "core/base/vec.h"
#include "core/script/luaowner.h"

struct lua_State;

namespace QM50 {

class TParticleCollection;
class TParticleRenderer;
class TRandom;
class TScript;
class TScriptCode;

// One particle effect described by a Lua script. The script allocates the particle's members,
// compiles statements over them into an init stream (run once per new particle) and an
// animation stream (run per live particle and update), sizes the pool, picks a texture and
// defines Update, which the system calls every frame and which emits with CreateParticles.
//
// With the setting "lpsonescript" on, all systems share one Lua state; each system's scripts
// run with globals of their own (reading the state's globals for what they do not set), and
// its Update is kept in the state's globals as Update<id>.
class TLuaParticleSystem : public TLuaOwner {
 public:
  // Limits that keep a content script inside its particle blocks.
  static constexpr int32_t kMaxFloatsPerParticle = 255;
  static constexpr int32_t kMaxMembers = 255;
  static constexpr int32_t kMaxParticles = 1 << 20;
  static constexpr int32_t kWidthsPoolSize = 1024;

  // Null renderer: the system makes and owns a 2D particle renderer.
  explicit TLuaParticleSystem(TParticleRenderer* renderer = nullptr);
  virtual ~TLuaParticleSystem();
  TLuaParticleSystem(const TLuaParticleSystem&) = delete;
  TLuaParticleSystem& operator=(const TLuaParticleSystem&) = delete;

  // A name containing ".lua" is a script file, anything else Lua text. False when the file
  // is missing or cannot be compiled.
  virtual bool Load(const str& name);
  // Runs the script's Update with the elapsed seconds, then animates every live particle.
  virtual void Update(uint32_t milliseconds);
  // Runs Lua text among the system's own globals; errors are logged.
  void DoString(const str& text);

  // Clamped to 0..1.
  void SetAlpha(float alpha);
  float GetAlpha() const { return mAlpha; }
  // Draws the live particles at the origin; the caller has opened the 2D block.
  void Draw(const TVec3& origin);
  int32_t GetParticleCount() const;
  TScript* GetScript() const { return mScript; }
  bool IsDone() const { return mDone; }

  // Makes a host operator readable in expressions under the Lua global name; returns its
  // member offset (-1 for the first parameter). The operator stays the caller's.
  int32_t AddGlobalParameter(const str& name, TParticleFunction* op);
  // Parameter of the index, null when there is none.
  TParticleFunction* GetParameter(int32_t index) const;

  TParticleCollection* GetCollection() const { return mCollection; }
  TParticleRenderer* GetRenderer() const { return mRenderer; }
  int32_t GetFloatsPerParticle() const { return mFloatsPerParticle; }
  int32_t GetSharedScriptId() const { return mSharedId; }
  const std::vector<TParticleStreamEntry>& GetInitStream() const { return mInitStream; }
  const std::vector<TParticleStreamEntry>& GetAnimStream() const { return mAnimStream; }
  const std::vector<TParticleStreamEntry>& GetScratchStream() const { return mScratchStream; }
  // True when the animation stream runs over batches of particles rather than one particle
  // at a time (the results are the same).
  bool AnimatesInBatches();

  // The generator every particle system draws from; null while no system exists.
  static TRandom* GetSharedRandom();

 private:
  void SetUpScript();
  void ReleaseEnvironment();
  // The table the system's globals live in (in a shared state its own, else the globals).
  void PushGlobals(lua_State* L) const;
  // Gives the function on top of the stack the system's globals.
  void SetChunkEnvironment(lua_State* L) const;
  void BindFunctions();
  void BindEmission();
  void ResetCompileState();
  void AnimatePass(uint32_t milliseconds);
  void AnimateBatches(uint32_t milliseconds);

  // Script-side operations.
  void CreateParticles(float count);
  void SetNumParticles(int32_t count);
  void SetTextureByName(const str& name);
  int CompileParam(lua_State* L, int index);
  void CreateOperator(lua_State* L, const str& name, std::shared_ptr<TParticleFunction>* out);

  static int LuaSetRendererOption(lua_State* L);
  static int LuaSetNumParticles(lua_State* L);
  static int LuaSetTexture(lua_State* L);
  static int LuaCreateParticles(lua_State* L);
  static int LuaGetParticleCount(lua_State* L);
  static int LuaDone(lua_State* L);
  static int LuaAllocate(lua_State* L);
  static int LuaGetParticleMemberParts(lua_State* L);
  static int LuaCompileParam(lua_State* L);
  static int LuaAccumulateInitStream(lua_State* L);
  static int LuaAccumulateAnimStream(lua_State* L);
  static int LuaRandomRange(lua_State* L);
  static int LuaRandomFloat(lua_State* L);

  bool mOwnsRenderer = false;
  TParticleRenderer* mRenderer = nullptr;
  TParticleCollection* mCollection = nullptr;
  TScript* mScript = nullptr;
  int32_t mSharedId = 0;
  // Registry reference of the system's own globals in a shared state, else LUA_NOREF (-2).
  int mEnvRef = -2;
  std::shared_ptr<TScriptCode> mCode;
  str mFolder;
  float* mBuffer = nullptr;
  int32_t mFloatsPerParticle = 0;
  std::vector<uint8_t> mMemberWidths;
  std::vector<TParticleFunction*> mParameters;
  std::map<str, TParticleFunction::TCreate> mFactories;
  uint8_t mWidthsPool[kWidthsPoolSize] = {};
  uint8_t mWidthsPoolUsed = 0;
  std::vector<TParticleStreamEntry> mInitStream;
  std::vector<TParticleStreamEntry> mAnimStream;
  std::vector<TParticleStreamEntry> mScratchStream;
  // The animation stream compiled for batches; stale after the stream or the members change.
  TParticleBatch mAnimBatch;
  bool mAnimBatchStale = true;
  float mAlpha = 1.0f;
  bool mDone = false;
  float mAccumulator = 0.0f;
};

}  // namespace QM50
