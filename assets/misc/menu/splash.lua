-- Splashes of the rain on the harbour water: small rings born over the water's band
-- (screen coordinates; the menu places the system at 0, 0) that widen
-- and fade within a third of a second. About 90 a second.

SetTexture("splash.png")
SetBlendMode(kBlendNormal)

pAge = Allocate(1)

pPosition:Init(fRange(Vec2(0, 650), Vec2(1024, 760)))
pScale:Init(fRange(0.3, 0.5))

pAge:Anim(pAge + fAge())
pScale:Anim(pScale * 1.04)
pColor:Anim(fFade(pAge, Color(0.85, 0.9, 1, 0.7), 150, Color(0.8, 0.88, 1, 0.4), 320, Color(0.8, 0.88, 1, 0)))
Anim(fExpire(fLess(320, pAge)))

SetNumParticles(200)
NewParticleGenerator()

function Update(dt)
  CreateParticles(ParticlesPerSecond(90, dt * 1000))
end
