#pragma once

// The system clipboard as UTF-8 text. Needs the video subsystem (started on first use).

#include <string>

namespace host {

// Offers the text as the clipboard's plain text; false when the clipboard cannot be reached.
bool SetClipboardUtf8(const std::string& text);
// The clipboard's text; false (text emptied) when there is none or it cannot be reached.
bool GetClipboardUtf8(std::string* text);

}  // namespace host
