-- The trail of an item flying into the inventory: amber sparks born where the item is
-- (dLocus), drifting a little and shrinking as they fade within 450 ms. About 70 a second
-- while the flight runs (gActive).

SetTexture("spark.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-6, -6), Vec2(6, 6)))
pVelocity:Init(fRange(Vec2(-30, -30), Vec2(30, 30)))
pScale:Init(fRange(0.5, 0.9))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pScale:Anim(pScale * 0.97)
pColor:Anim(fFade(pAge, Color(1, 0.9, 0.6, 0.9), 200, Color(1, 0.75, 0.4, 0.5), 450, Color(1, 0.6, 0.3, 0)))
Anim(fExpire(fLess(450, pAge)))

SetNumParticles(64)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(70, dt * 1000))
  end
end
