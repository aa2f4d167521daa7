-- The skip button's charge: sparks thrown off the growing edge of the charge bar (dLocus),
-- rising a little and fading within two thirds of a second. About 40 a second while charging.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-2, -5), Vec2(2, 5)))
pVelocity:Init(fRange(Vec2(-30, -60), Vec2(30, 10)))
pScale:Init(fRange(0.25, 0.5))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(1, 0.98, 0.85, 1), 250, Color(1, 0.7, 0.3, 0.7), 650, Color(0.9, 0.4, 0.15, 0)))
Anim(fExpire(fLess(650, pAge)))

SetNumParticles(40)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(40, dt * 1000))
  end
end
