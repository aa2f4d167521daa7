-- A power in use: a cloud of pale wind-blown motes that follows the power's particles (dLocus) as they fly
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
pColor:Anim(fFade(pAge, Color(0.85, 0.95, 1, 0.9), 300, Color(0.4, 0.75, 0.8, 0.5), 1000, Color(0.2, 0.45, 0.5, 0)))
Anim(fExpire(fLess(1000, pAge)))

SetNumParticles(90)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(60, dt * 1000))
  end
end
