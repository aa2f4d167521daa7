-- The diary button's news: amber sparks rising out of the book (dLocus) and fading within a
-- second while the arrival effect rises. About 50 a second.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-26, -20), Vec2(26, 20)))
pVelocity:Init(fRange(Vec2(-35, -90), Vec2(35, -20)))
pScale:Init(fRange(0.4, 0.9))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(1, 0.95, 0.8, 1), 300, Color(1, 0.75, 0.35, 0.7), 1000, Color(0.9, 0.45, 0.15, 0)))
Anim(fExpire(fLess(1000, pAge)))

SetNumParticles(60)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(50, dt * 1000))
  end
end
