-- The coded lock's spark: a small trail of lamp-coloured sparks that follows the spark's place
-- (dLocus) from the chosen symbol to each of its twins.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-4, -4), Vec2(4, 4)))
pVelocity:Init(fRange(Vec2(-20, -20), Vec2(20, 20)))
pScale:Init(fRange(0.3, 0.6))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(1, 0.95, 0.8, 1), 200, Color(1, 0.75, 0.35, 0.6), 600, Color(0.9, 0.5, 0.2, 0)))
Anim(fExpire(fLess(600, pAge)))

SetNumParticles(60)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(80, dt * 1000))
  end
end
