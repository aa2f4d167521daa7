-- Sparks around a button that has news (the help lens when it fills, the objectives button when
-- an objective is added): amber lights born on a ring round the button (dLocus) that drift
-- outwards and fade within a second. About 30 a second while active.

SetTexture("tutorial_spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-34, -34), Vec2(34, 34)))
pVelocity:Init(fRange(Vec2(-40, -50), Vec2(40, 30)))
pScale:Init(fRange(0.35, 0.7))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pScale:Anim(pScale * 0.985)
pColor:Anim(fFade(pAge, Color(1, 0.95, 0.8, 0.9), 300, Color(1, 0.8, 0.4, 0.6), 900, Color(0.95, 0.55, 0.2, 0)))
Anim(fExpire(fLess(900, pAge)))

SetNumParticles(48)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(30, dt * 1000))
  end
end
