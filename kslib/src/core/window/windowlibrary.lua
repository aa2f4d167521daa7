-- The window library: the dialog description language, the Lua side of the message loop,
-- the modal dialog functions, movie wrappers, animation helpers, placeholders of the social
-- service and the constants dialog scripts and widgets share. Runs once in the window script.

-- Constants.
kHAlignLeft, kHAlignCenter, kHAlignRight = 0, 1, 2
kVAlignTop, kVAlignCenter, kVAlignBottom = 0, 4, 8
kNoWrap = 16
kPushButtonAlignment, kRadioButtonAlignment, kToggleButtonAlignment = 5, 4, 5
kPush, kToggle, kRadio = 0, 1, 2
kAllLayers = -1
kCenter, kMax = 80000, 160000
kDefault = 128
kTimePause, kTimeDefault = -1, -2
kUserMessageBase = 1000

-- Message types.
kGeneric = 0
kCloseWindow = 1
kDefaultAction = 2
kButtonPress = 3
kPressAnyKey = 4
kQuitNow = 5
kModalClosed = 6
kTextEditChanged = 7
kCommandOnly = 8
kSliderValChanged, kSliderMouseUp, kSliderPageUp, kSliderPageDown = 9, 10, 11, 12
kLowMemoryWarning = 13

-- Game-state and setting keys.
kCmdLine = "cmdline"
kLevel = "level"
kSubLevel = "sublevel"
kPause = "pause"
kMute = "mute"
kBreakNow = "breaknow"
kScore = "score"
kGameMode = "gamemode"
kGameOver = "gameover"
kRestartButton = "restartbutton"
kSystemMode = "systemmode"
kMaxLevel = "maxlevel"
kCheatMode = "cheatmode"
kGameName = "gamename"
kGameVersion = "version"
kEncryptionKey = "encryptionkey"
kHiscoreLocalOnly = "hiscorelocal"
kHiscoreAnonymous = "hiscoreanon"

-- Globals.
gMessageQueue = {}
gCommandQueue = {}
gDeferredCommand = nil
gYieldResult = nil
gReturnValue = nil
gLastMessage = nil
gClosedWindows = {}
gParent = {}
gCurrentDefaultStyle = {}
gBeginGroup = 0
gCurID = 100
idtable = {}
gDialogTable = {}
gAnimData = {}

local pendingUnloads = {}

function Color(r, g, b, a)
  return { r / 255, g / 255, b / 255, (a or 255) / 255 }
end

function FColor(r, g, b, a)
  return { r, g, b, a or 1 }
end

function Push(w)
  table.insert(gParent, 1, w)
end

function Pop()
  table.remove(gParent, 1)
end

function DoWindow(t)
  t.beginGroup = gBeginGroup
  gBeginGroup = 0
  GenericCreate(t)
  MakeDialog(t)
  PopWindow()
end

function MakeDialog(t)
  local style = gCurrentDefaultStyle
  if type(t.name) == "string" and t.name ~= "" then
    SetWindowName(t.name)
  end
  for _, entry in ipairs(t) do
    entry()
  end
  typename = t.typename
  gCurrentDefaultStyle = style
  if typename then
    PostCreate(t, typename)
  end
end

function Creating(typeName, t)
end

function SetBeginGroup()
  gBeginGroup = 1
end

function BeginGroup()
  return function() SetBeginGroup() end
end

-- The style lookup: the table, then the default style and its "parent" chain. Only a value
-- that is neither nil nor false counts.
function GetTag(t, key, inDefault)
  local v = t[key]
  if v then return v end
  local s = gCurrentDefaultStyle
  local steps = 0
  while type(s) == "table" and steps < 64 do
    v = s[key]
    if v then return v end
    s = s.parent
    steps = steps + 1
  end
  return inDefault
end

function SetDefaultStyle(s)
  gCurrentDefaultStyle = s
end

function SetStyle(s)
  return function() SetDefaultStyle(s) end
end

function AppendStyle(s)
  return function()
    s.parent = gCurrentDefaultStyle
    SetDefaultStyle(s)
  end
end

function ModifyStyle(s)
  return function()
    for k, v in pairs(s) do
      gCurrentDefaultStyle[k] = v
    end
  end
end

function PopStyle()
  return function()
    if gCurrentDefaultStyle.parent then
      SetDefaultStyle(gCurrentDefaultStyle.parent)
    end
  end
end

function SetFocus(w)
  RealSetFocus(w)
end

function SetDefault(x)
  return function() end
end

function DistributeX(n)
  divisor = n + 1
  d = {}
  for i = 1, n do
    d[i] = i / divisor * gDialogWidth
  end
  return d
end

function DistributeY(n)
  local t = {}
  for i = 1, n do
    t[i] = i / (n + 1) * gDialogHeight
  end
  return t
end

function WaitForCloseMessage(id)
  while true do
    local m = WaitForMessage()
    if m ~= nil then
      gLastMessage = m
      if m.type == kModalClosed then
        if m.name == id then return end
        gClosedWindows[m.name] = true
      end
    end
    if gClosedWindows[id] then
      gClosedWindows[id] = nil
      return
    end
  end
end

function DoModal(file)
  local id = PushModal(file)
  ReadFile(file)
  DoFitToChildren()
  WaitForCloseMessage(id)
  local result = gReturnValue
  gReturnValue = nil
  return result
end

function DoMainWindow(file)
  PushModal(file)
  local depth = GetWindowDepth()
  ReadFile(file)
  DoFitToChildren()
  repeat
    gLastMessage = WaitForMessage()
  until GetWindowDepth() < depth
end

function ModalReturn(v)
  gReturnValue = v
end

-- Movie calls run outside the coroutine: the host runs gDeferredCommand once the coroutine
-- is suspended and resumes it with the result.
local function Deferred(f)
  gDeferredCommand = f
  return Yield()
end

function StartMovie(movie, translate, allowInput)
  DebugOut("StartMovie: Movie:" .. tostring(movie) .. " Translate:" .. tostring(translate) ..
           "  AllowInput:" .. tostring(allowInput))
  local result = Deferred(function() return _StartMovie(movie, translate, allowInput) end)
  DebugOut("StartMovie xResult = " .. tostring(result))
  return result
end

function IsMoviePlaying()
  return Deferred(function() return _IsMoviePlaying() end)
end

function SetMovieVariable(a, b)
  return Deferred(function() return _SetMovieVariable(a, b) end)
end

function GetMovieVariable(a, b)
  return Deferred(function() return _GetMovieVariable(a, b) end)
end

function DisplaySplash(movie, image, duration)
  local id = PushModal("DisplaySplash")
  local translate = GetTag({}, "translate", false)
  local allowInput = GetTag({}, "allowInput", false)
  local disableAbort = GetTag({}, "disableAbort", false)
  inMovie = StartMovie(movie, translate, allowInput)
  local deadline = GetTimer() + (duration or 0)
  if not inMovie then
    local overlay = GetTag({}, "splashoverlay") or Group({})
    if not image then
      PopModal(id)
      return
    end
    MakeDialog{ Bitmap{ name = "splashimage", image = image, autoscale = true, overlay } }
    UpdateWindow()
    Pause(50)
    UpdateWindow()
    Pause(50)
  end
  if inMovie or ImageLoaded("splashimage") then
    while true do
      local m = WaitForMessage(1)
      if not inMovie and GetTimer() > deadline then
        DebugOut("timeout!")
        break
      end
      if m then
        if m.type == kCloseWindow then
          DebugOut("message == kCloseWindow")
          break
        end
        if m.type == kModalClosed then
          if m.name == id then
            DebugOut("message == kModalClosed")
            break
          end
          gClosedWindows[m.name] = true
        end
        if not disableAbort and m.type == kPressAnyKey then break end
      end
      if inMovie and not IsMoviePlaying() then break end
    end
  end
  if inMovie then StopMovie() end
  PopModal(id)
end

-- A movie page that takes the mouse itself (the guide); returns once the movie has ended or
-- the page was closed: true when the page was shown, false when it could not be (no movie
-- control, or one that plays nothing).
function DisplayFlash(movie)
  local id = PushModal("DisplayFlash")
  local shown = false
  if StartMovie(movie, true, true) then
    shown = IsMoviePlaying()
    while IsMoviePlaying() do
      local m = WaitForMessage(1)
      if m and (m.type == kCloseWindow or (m.type == kModalClosed and m.name == id)) then break end
    end
    StopMovie()
  end
  PopModal(id)
  return shown
end

-- Styles of a splash: whether a key or click ends it.
style_input_abort = { disableAbort = false }
style_input_no_abort = { disableAbort = true }

-- Runs one command (a button's function, a callback the program hands in) protected: a
-- command that fails, a runaway recursion or one stopped for running too long included, is
-- reported through _ALERT and the wait goes on, so this coroutine keeps handling every later
-- message and command. The library hands it to the host as its callback runner (at the end).
local function RunCommand(c)
  local ok, result = pcall(c)
  if ok then return result end
  if _ALERT then pcall(_ALERT, result) end
  return nil
end

-- Drops the waiting messages. Commands are not dropped: those that arrive meanwhile and
-- those already queued run in the order they came.
function FlushMessages()
  while true do
    local msg, cmd = HandleGetMessage(1)
    if cmd then
      gYieldResult = RunCommand(cmd)
    elseif msg == nil then
      break
    end
  end
  local commands = gCommandQueue
  gCommandQueue = {}
  for _, c in ipairs(commands) do
    gYieldResult = RunCommand(c)
  end
  gMessageQueue = {}
end

-- The next message: queued ones first, oldest first; queued commands run before the wait
-- returns, oldest first.
function WaitForMessage(timeout, skipQueue)
  if not skipQueue and #gMessageQueue > 0 then
    message = table.remove(gMessageQueue, 1)
    return message
  end
  local msg, cmd = HandleGetMessage(timeout)
  if cmd then
    gYieldResult = RunCommand(cmd)
    return WaitForMessage(timeout, skipQueue)
  end
  if #gCommandQueue > 0 then
    local c = table.remove(gCommandQueue, 1)
    gYieldResult = RunCommand(c)
    if msg then table.insert(gMessageQueue, msg) end
    return WaitForMessage(timeout, skipQueue)
  end
  return msg
end

function Yield(...)
  return coroutine.yield(...)
end

function ReadFile(f)
  return dofile(f)
end

function CloseWindow(v)
  PostMessage(CreateCloseMessage())
  if v ~= nil then ModalReturn(v) end
end

function CustomCreator(t)
end

function GetString(label, a, b, c, d, e)
  local function text(x)
    if x == nil then return "" end
    return tostring(x)
  end
  return _GetString(label, text(a), text(b), text(c), text(d), text(e))
end

function SetBitmap(name, image, scale)
  _SetBitmap(name, image, scale or 1)
end

function PopModal(name)
  DoPopModal(name)
end

function SwapToModal(file)
  ClearModalChildren()
  ReadFile(file)
  DoFitToChildren()
end

function DisplayDialog(t)
  local s = t[1]
  if s == nil or s == "" then
    DebugOut("DisplayDialog called with empty script; aborting")
    return
  end
  local id = PushModal(s)
  gDialogTable = t
  ReadFile(s)
  WaitForCloseMessage(id)
  local result = gReturnValue
  gReturnValue = nil
  return result
end

function SelectLayer(n)
  return function() DoSelectLayer(n) end
end

function Group(t)
  return function() MakeDialog(t) end
end

function FitToChildren()
  return function() DoFitToChildren() end
end

function Pause(ms, breakOnKey)
  breakOnKey = breakOnKey or false
  local deadline = GetTimer() + ms
  while GetTimer() < deadline do
    local m = WaitForMessage(deadline - GetTimer(), true)
    if m then
      if breakOnKey and m.type == kPressAnyKey then return end
      table.insert(gMessageQueue, m)
    end
  end
end

function SetState(key, value)
  if type(value) == "boolean" then
    value = value and 1 or 0
  end
  _SetState(tostring(key), tostring(value))
end

function RegisterHotkey(key, button)
  if key and button then
    _RegisterHotkey(key, button)
  end
end

function GetClosure(f, ...)
  local args = { ... }
  return function()
    return f(toparams(args))
  end
end

function Load(file, group)
  _Load(file, group or "")
end

function Unload(file, group)
  _Unload(file, group or "")
end

-- A script console, when the game provides one and the setting asks for it.
if type(RegisterScript) == "function" and GetConfig("globalluaconsole", "") == "1" then
  RegisterScript()
end

function DelayedUnload(file, group)
  table.insert(pendingUnloads, { file, group })
end

function Flush()
  for _, e in ipairs(pendingUnloads) do
    Unload(e[1], e[2])
  end
  pendingUnloads = {}
end

-- Animation scripts provide the table thisAnim.
function Gosub(timeline, frame)
  table.insert(thisAnim.stack, thisAnim.current)
  thisAnim.switchtotimeline = timeline
  if frame then thisAnim.jumpto = frame end
end

function Returnsub()
  local top = thisAnim.stack[#thisAnim.stack]
  if not top then
    _ALERT("Error! Animation stack empty, but Returnsub() was called!")
    return
  end
  table.remove(thisAnim.stack)
  thisAnim.switchtotimeline = top.a
  thisAnim.jumpto = top.kf + 1
end

function GotoFrame(frame)
  thisAnim.jumpto = frame
end

function GotoTimeline(timeline, frame)
  thisAnim.timeline = timeline
  if frame then thisAnim.jumpto = frame end
end

-- Placeholders of the social-network service.
function FB_SetState() end
function FB_GetScreenWidth() return 0 end
function FB_GetScreenHeight() return 0 end
function FB_GetTopModalWindow() return "" end
function IsModalWindowOpen() return false end
function GetModalWindowTime() return 0 end
function Facebook_PostNewsStream() end
function Facebook_PostPhoto() end
function Facebook_FriendList() end
function FBPauseAudio() end
function Facebook_TriggerMedalPopup() end
function Facebook_StartLogin() end
function Facebook_UpdateLogin() end
function Facebook_StopLogin() end
function Facebook_StartLogout() end
function Facebook_UpdateLogout() end
function Facebook_StopLogout() end
function Facebook_SaveCurrentUser() end
function Facebook_LogoutCurrentUser() end
function Facebook_RemoveRequest() end
function Facebook_IsLoggedIn() end
function Facebook_IsVersionTwo() return false end
function SetGlobalIntPreference() end
function GetGlobalIntPreference() return 0 end
function CommitQueuedSaves() end

-- The callback runner: a stop of a command that ran too long ends that command only.
return RunCommand
