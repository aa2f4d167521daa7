-- A power in use: a cloud of warm lantern light that follows the power's particles (dLocus) as they fly
-- from the icon to the middle of the screen, each light fading within a second.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-14, -14), Vec2(14, 14)))
pVelocity:Init(fRange(Vec2(-50, -50), Vec2(50, 50)))
pScale:Init(fRange(0.6, 1.2))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pScale:Anim(pScale * 0.99)
pColor:Anim(fFade(pAge, Color(1, 0.95, 0.75, 1), 300, Color(1, 0.7, 0.3, 0.6), 1000, Color(0.9, 0.5, 0.2, 0)))
Anim(fExpire(fLess(1000, pAge)))

SetNumParticles(90)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(60, dt * 1000))
  end
end
