-- A power filled, a burst of bright amber sparks from its amount (dLocus).

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-10, -10), Vec2(10, 10)))
pVelocity:Init(fRange(Vec2(-45, -60), Vec2(45, 35)))
pScale:Init(fRange(0.3, 0.65))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(1, 0.97, 0.85, 1), 250, Color(1, 0.78, 0.38, 0.6), 800, Color(0.95, 0.55, 0.2, 0)))
Anim(fExpire(fLess(800, pAge)))

SetNumParticles(64)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(80, dt * 1000))
  end
end
