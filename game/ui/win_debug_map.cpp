/*
 * Reads the scenes file whole and parses it line by line into rectangles. Loading discards the
 * result, so its only visible effect is the log lines about an unreadable file or short entries.
 */
#include "ui/win_debug_map.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/debuglog.h"
#include "core/file/file.h"

using QM50::str;

namespace {

// The pieces are views into the text, which must outlive them. Neighbouring separators give an
// empty piece, and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<debug_map_rect> win_debug_map::parse(const str& text) {
  std::string all(text.View());
  std::erase(all, '\r');
  // A line feed at the very end gives no extra empty line.
  if (!all.empty() && all.back() == '\n') all.pop_back();
  std::vector<debug_map_rect> out;
  if (all.empty()) return out;
  int line_number = 0;
  // The line number counts ignored lines too, so log messages match the file.
  for (std::string_view line : split(all, '\n')) {
    ++line_number;
    const std::vector<std::string_view> fields = split(line, ' ');
    if (fields.empty() || fields[0] != "rect") continue;
    if (fields.size() < 6) {
      QM50::DebugLog(str::Format("win_debug_map: line %d has %d fields, a rect needs 6; it is skipped", line_number,
                                 int(fields.size())));
      continue;
    }
    // "rect hall 10 20 110 220" gives scene hall and the values 10, 20, 110, 220; fields after the
    // sixth are ignored.
    debug_map_rect r;
    r.scene = str(fields[1].data(), int(fields[1].size()));
    // Copied to a string because atoi needs a terminating zero, which a view lacks.
    for (int i = 0; i < 4; ++i) r.v[i] = std::atoi(std::string(fields[size_t(2 + i)]).c_str());
    out.push_back(std::move(r));
  }
  return out;
}

void win_debug_map::after_children_init() {
  QM50::TFile* file = QM50::FileOpen(kScenesFile, QM50::kFileRead);
  if (!file) {
    QM50::DebugLog(str::Format("win_debug_map: %s cannot be read", kScenesFile));
    return;
  }
  std::string text;
  char buffer[4096];
  for (int n; (n = QM50::FileRead(file, buffer, int(sizeof buffer))) > 0;) text.append(buffer, size_t(n));
  QM50::FileClose(file);
  parse(str(text.data(), int(text.size())));
}
