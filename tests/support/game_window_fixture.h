#pragma once

// A game window over in-memory assets, on a fake clock and the manual sound mixer: tone sounds
// at the given paths, the given files copied from the game's assets, the asset and sound
// managers, the window manager with the game's window script (window types "win_fx" and
// "GameButton"), the given pointer as the game's, and "game_window" (with its "game_pause"
// button) pushed in the modal layer "game". Tear-down puts every global back.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/cursor_manager.h"
#include "board/t5_board.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundmanager.h"
#include "core/window/screen.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "entities/mouse_state.h"
#include "host/dsound/mixer.h"
#include "support/file_tree.h"
#include "support/sound_fixture.h"
#include "support/window_support.h"
#include "ui/game_button.h"
#include "ui/win_base_fx.h"

class GameWindowTest : public FileTreeTest {
 protected:
  void OpenGameWindow(std::initializer_list<const char*> tones, std::initializer_list<const char*> assetFiles,
                      tirel_cursor* cursor) {
    using namespace QM50;
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    TOggDataSourceBuilder::Register();
    const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(2, 44100, 44100);
    for (const char* f : tones) Put(f, std::string(tone.begin(), tone.end()));
    for (const char* f : assetFiles) Put(std::string("assets/") + f, read(std::string(KS_ASSETS_DIR) + "/" + f));
    FileIndexBuild();
    FileIndexMountFolder(Path("assets"), str());
    assets = std::make_unique<TAssetManager>();
    sounds = std::make_unique<TSoundManager>();
    get_path_helper() = path_helper();
    get_path_helper().init();

    wintest::gNow = 100000;
    TClock::SetTimeSource(&wintest::FakeNow);
    TAnimTask::SetTimeSource(&wintest::FakeNow);
    rtest::EndRenderer();
    TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
    TRendererImpl::Instance()->SetDisplaySize(1024, 768);
    wm = std::make_unique<TWindowManager>();
    wm->SetHost(&host);
    script = new TWindowScript();
    wm->SetScript(script);
    wm->SetRootWindow(new TScreen());
    set_game_script(script);
    script->RegisterWindowType("win_fx", win_base_fx::ClassId());
    script->RegisterWindowType("GameButton", game_button::ClassId());
    set_game_cursor(cursor);
    Run("PushModal('game') win_fx{ name = 'game_window', x = 0, y = 0, w = 1024, h = 768,"
        " Window{ name = 'game_pause', x = 980, y = 10, w = 40, h = 40 } }()");
  }
  // The board first, then the window system, the clock and the managers.
  void TearDown() override {
    b.reset();
    set_game_cursor(nullptr);
    set_game_script(nullptr);
    wm.reset();
    host.tasks.Clear();
    rtest::EndRenderer();
    QM50::TClock::SetTimeSource(nullptr);
    QM50::TAnimTask::SetTimeSource(nullptr);
    mouse_state::instance().reset();
    get_path_helper() = path_helper();
    ReleaseGlobals();
    sounds.reset();
    assets.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    FileTreeTest::TearDown();
  }
  // What a test set up besides, released before the managers go.
  virtual void ReleaseGlobals() {}

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Run(const std::string& code) { script->DoLuaString(QM50::str(code.c_str())); }
  QM50::TWindow* Find(const char* name) { return wm->GetRootWindow()->FindChildWindow(name, -1); }

  std::unique_ptr<QM50::TAssetManager> assets;
  std::unique_ptr<QM50::TSoundManager> sounds;
  wintest::FakeHost host;
  std::unique_ptr<QM50::TWindowManager> wm;
  QM50::TWindowScript* script = nullptr;
  std::unique_ptr<t5_board> b;
};
