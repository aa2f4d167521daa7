-- The diary map's sun: warm motes of light drifting out of the swaying sun (dLocus) and fading
-- within two seconds. About 25 a second on a sunny day.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-10, -10), Vec2(10, 10)))
pVelocity:Init(fRange(Vec2(-25, -25), Vec2(25, 25)))
pScale:Init(fRange(1.2, 2.4))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(1, 0.95, 0.7, 0), 300, Color(1, 0.85, 0.45, 0.6), 2000, Color(1, 0.7, 0.3, 0)))
Anim(fExpire(fLess(2000, pAge)))

SetNumParticles(60)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(25, dt * 1000))
  end
end
