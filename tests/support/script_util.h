#pragma once

// Shared helpers of the script host tests: a scratch folder for script files and the debug
// log, and a few ways to look at a Lua state.

#include <gtest/gtest.h>
#include <lua.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/debuglog.h"
#include "core/script/script.h"
#include "support/temp_folder.h"

namespace QM50 {
inline void PrintTo(const str& s, std::ostream* os) { *os << '"' << s.c_str() << '"'; }
}  // namespace QM50

namespace script_test {

class TScratch {
 public:
  TScratch() : m_Folder("ks_script_test_"), m_Dir(m_Folder.string()) { QM50::OpenLog(m_Dir.c_str()); }
  ~TScratch() { QM50::OpenLog(nullptr); }

  // Writes a file and returns the name scripts use for it.
  std::string Write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = std::filesystem::path(m_Dir) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return Name(relative);
  }
  // A raw operating-system path as a virtual name.
  std::string Name(const std::string& relative) const { return "::" + m_Dir + "/" + relative; }

  std::string Log() const {
    std::ifstream in(m_Dir + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Number of log lines containing the text.
  int CountLines(const std::string& text) const {
    std::istringstream in(Log());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  void ClearLog() const { QM50::OpenLog(m_Dir.c_str()); }

 private:
  TempFolder m_Folder;
  std::string m_Dir;
};

// Runs Lua text on the script's current state and returns the global "result" as text.
inline std::string Eval(QM50::TScript& s, const std::string& code) {
  s.DoLuaString(QM50::str(code.c_str()));
  return s.GetGlobalString("result").c_str();
}

}  // namespace script_test
