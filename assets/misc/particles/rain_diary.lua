-- The diary map's rain: thin streaks falling slantwise over the map (the system sits at the
-- map's centre, dLocus), each gone within half a second, inside the map. About 120 a second while the storm lasts.

SetTexture("rain_streak.png")
SetBlendMode(kBlendAdditiveAlpha)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-220, -170), Vec2(190, 0)))
pVelocity:Init(fRange(Vec2(40, 320), Vec2(60, 380)))
pScale:Init(fRange(0.6, 1.0))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pColor:Anim(fFade(pAge, Color(0.75, 0.85, 1, 0), 100, Color(0.75, 0.85, 1, 0.55), 450, Color(0.7, 0.8, 1, 0)))
Anim(fExpire(fLess(450, pAge)))

SetNumParticles(120)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(120, dt * 1000))
  end
end
