-- The tutorial hint's sparkle: warm amber lights born at the hint point (dLocus) that drift
-- outwards and a little upwards, shrinking and fading within a second. About 24 a second
-- while the hint is on.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-6, -6), Vec2(6, 6)))
pVelocity:Init(fRange(Vec2(-55, -75), Vec2(55, 40)))
pScale:Init(fRange(0.45, 0.8))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pScale:Anim(pScale * 0.985)
pColor:Anim(fFade(pAge, Color(1, 0.95, 0.8, 0.8), 300, Color(1, 0.75, 0.35, 0.55), 900, Color(0.95, 0.55, 0.2, 0)))
Anim(fExpire(fLess(900, pAge)))

SetNumParticles(48)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(24, dt * 1000))
  end
end
