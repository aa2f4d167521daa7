-- The smoke of the deck's stove pipe: grey puffs born at the pipe's cap (dLocus) rise against
-- the rain, drift to the left with the wind, swell and fade within 2.5 s. About 10 a second
-- while the stove burns (gActive). Picture made by tools/content/make_story_objects.py.

SetTexture("smoke.png")
SetBlendMode(kBlendNormal)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-4, -2), Vec2(4, 2)))
pVelocity:Init(fRange(Vec2(-26, -46), Vec2(-10, -30)))
pScale:Init(fRange(0.4, 0.6))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pScale:Anim(pScale * 1.008)
pColor:Anim(fFade(pAge, Color(0.75, 0.75, 0.82, 0.75), 900, Color(0.6, 0.62, 0.72, 0.45), 2500, Color(0.5, 0.52, 0.62, 0)))
Anim(fExpire(fLess(2500, pAge)))

SetNumParticles(48)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(10, dt * 1000))
  end
end
