-- The main menu's rain: streaks born along a line above the screen, wider than it (screen
-- coordinates; the menu places the system at 0, 0), falling
-- steeply to the left, gone once they have crossed the screen. About 260 a second.

SetTexture("raindrop.png")
SetBlendMode(kBlendNormal)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(fRange(Vec2(-40, -60), Vec2(1200, -20)))
pVelocity:Init(fRange(Vec2(-190, 780), Vec2(-150, 980)))
pScale:Init(fRange(0.7, 1.2))
pColor:Init(fRange(Color(0.75, 0.8, 0.95, 0.35), Color(0.9, 0.95, 1, 0.7)))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
Anim(fExpire(fLess(1000, pAge)))

SetNumParticles(400)
NewParticleGenerator()

function Update(dt)
  CreateParticles(ParticlesPerSecond(260, dt * 1000))
end
