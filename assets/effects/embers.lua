-- Embers: born on a small ring, thrown upwards, slowed by the air, cooling from yellow to a
-- dark red while they fade, gone after 1.2 seconds. About 200 a second.

SetTexture("ember.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(f2dRadius(6))
pVelocity:Init(fRange(Vec2(-25, -110), Vec2(25, -50)))
pScale:Init(fRange(0.75, 1.5))

pAge:Anim(pAge + fAge())
pVelocity:Anim(pVelocity * 0.98)
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(1, 0.9, 0.35, 1), 500, Color(1, 0.35, 0.1, 0.8), 700, Color(0.5, 0.1, 0.05, 0)))
Anim(fExpire(fLess(1200, pAge)))

SetNumParticles(400)
NewParticleGenerator()

function Update(dt)
  CreateParticles(ParticlesPerSecond(200, dt * 1000))
end
