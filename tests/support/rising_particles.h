#pragma once

// A particle script for pictures a test reads: particles born at the emitter (dLocus), thrown
// along its up direction at 200 pixels a second and gone after 250 ms, textured with "dot.png"
// beside the script. It emits only while the system is active.

namespace rtest {

constexpr const char* kRisingParticles = R"(
SetTexture("dot.png")
RequireVelocity()
pAge = Allocate(1)
pPosition:Init(dLocus)
pVelocity:Init(dUp * 200)
pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
Anim(fExpire(fLess(250, pAge)))
SetNumParticles(200)
NewParticleGenerator()
gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(100, dt * 1000))
  end
end
)";

}  // namespace rtest
