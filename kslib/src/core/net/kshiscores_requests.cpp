/*
 * Builds the requests for categories, scores and submissions, starts them, and turns the replies
 * into service state. A request method fills the HTTP form, marks the request as begun and starts
 * it, or hands the same values to the developer builds' local server. The caller then polls
 * PollServer, which answers 1 while the request runs, 0 on success and 2 on failure, and which
 * sends the reply to the parser that fits pendingAction. One request exists at a time, since all
 * of them share one HTTP object and one set of fields in TKsHiscoresData; starting another drops
 * the last.
 */
#include "core/net/kshiscoresdata.h"

#include <cstring>

#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "core/file/xmldocument.h"

namespace QM50 {

using namespace hiscores;

// ---------------------------------------------------------------------------------------------
// Server requests

namespace {

// The document text sent to the server, enciphered and in Base64.
str EncipherDocument(TCipher& cipher, const TiXmlElement& element) {
  const std::string text = "<?xml version=\"1.0\"?>\n" + PrintElement(element);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text.data());
  // The first call has no output buffer and returns the size needed; the second fills a buffer of
  // that size and returns 0 on success. A failure in either gives an empty string.
  const int size = cipher.Encrypt(in, int(text.size()), nullptr, 0, true);
  if (size <= 0) return str();
  std::vector<uint8_t> out(size_t(size), 0);
  if (cipher.Encrypt(in, int(text.size()), out.data(), size, true) != 0) return str();
  return str(reinterpret_cast<const char*>(out.data()));
}

}  // namespace

bool TKsHiscores::StartRequest(int action) {
  TKsHiscoresData& d = *mData;
  // Begin clears the last outcome, so the next poll looks at this request instead of repeating the
  // old answer. A request thread that cannot be created is not reported here: the HTTP state then
  // reads 2 and the poll fails.
  d.Begin(action);
  d.http->Start(1);
  return true;
}

void TKsHiscores::RequestTables() {
  TKsHiscoresData& d = *mData;
  // Init drops any earlier request and its parameters, so it has to come before the first
  // AddParam. The second argument selects POST, which puts the parameters in the body and not in
  // the address.
  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("action", "tables");
  d.http->AddParam("game", d.gameHandle);
  d.submitting = false;
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionTables);
    d.requestCategories(d.server, d.gameHandle.c_str());
    return;
  }
#endif
  StartRequest(kActionTables);
}

void TKsHiscores::RequestScores(int category) {
  TKsHiscoresData& d = *mData;
  // An index outside the received categories does not stop the request: it goes out without a
  // table parameter, and the local server gets a null pointer instead.
  const bool valid = category >= 0 && category < int(d.categories.size());
  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("action", "get");
  d.http->AddParam("game", d.gameHandle);
  d.http->AddParam("type", d.gameMode);
  if (valid) d.http->AddParam("table", d.categories[size_t(category)].id);
  d.http->AddIntParam("numScores", kMaxLocalEntries);
  // The user name is set by submissions that carry a password, so score requests after such a
  // submission name that account.
  if (d.serverUserName.NotEmpty()) d.http->AddParam("username", d.serverUserName);
  d.submitting = false;
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionScores);
    d.requestScores(d.server, d.gameHandle.c_str(), d.gameMode.c_str(),
                    valid ? d.categories[size_t(category)].id.c_str() : nullptr,
                    d.serverUserName.NotEmpty() ? d.serverUserName.c_str() : nullptr);
    return;
  }
#endif
  StartRequest(kActionScores);
}

int TKsHiscores::GetTableCount() const { return int(mData->categories.size()); }

// Leaves the name untouched and returns false for a null pointer or an index out of range.
bool TKsHiscores::GetTableName(int index, str* name) const {
  if (!name || index < 0 || index >= int(mData->categories.size())) return false;
  *name = mData->categories[size_t(index)].name;
  return true;
}

// Bit 1 of what asks for the score and bit 2 for the medals: 3 sends the score with the medals in
// the same document, 2 sends the medals alone, and 0 sends nothing. The previous request is given
// up in all cases, even when this one is refused.
bool TKsHiscores::Submit(const str& name, const str& password, bool remember, int what) {
  mData->GiveUp();
  if (!name.IsAscii()) {
    DebugLog(str::Format("ERROR -------- ERROR -------- Invalid User name %s", name.c_str()));
    return false;
  }
  if (what & 1) return SubmitScore(name.c_str(), password.c_str(), remember, (what & 2) != 0);
  if (what & 2) return StartMedalSubmission(name, password, remember);
  return false;
}

bool TKsHiscores::StartMedalSubmission(const str& name, const str& password, bool remember) {
  const auto* list = mData->PlayerMedals();
  if (!list || list->empty()) return false;
  const str text = MedalListText(*list, true);
  if (!SubmitMedals(text.c_str(), name.c_str(), password.c_str(), remember)) return false;
  // These fields are set after SubmitMedals has returned, because it clears submitMedalsPlayer
  // itself. Set earlier, the name would be lost and PollServer would mark no medal as submitted.
  mData->submitMedalsPlayer = mData->player;
  mData->submitMedals = *list;
  return true;
}

// Sends the first entry of the current mode's local table that bears the player's name. Without
// such an entry it falls back to a medal submission if medals were asked for and the player has
// any; otherwise it returns false and no request is running.
bool TKsHiscores::SubmitScore(const char* name, const char* password, bool remember, bool withMedals) {
  TKsHiscoresData& d = *mData;
  d.GiveUp();
  // An empty player name tells PollServer that no medals went along; it is filled in again below
  // only when they do.
  d.submitMedalsPlayer = str();
  const str userName = name ? str(name) : str();
  const str pass = password ? str(password) : str();
  TScoreTable* table = d.ModeTable();
  const TScoreEntry* entry = nullptr;
  if (table) {
    for (const TScoreEntry& e : table->entries)
      if (e.name == d.player) {
        entry = &e;
        break;
      }
  }
  if (!entry) {
    if (withMedals && d.PlayerMedals() && !d.PlayerMedals()->empty())
      return StartMedalSubmission(userName, pass, remember);
    return false;
  }
  // PollServer uses these two after the reply has come: a guid that is not empty says a score was
  // sent, and the table name says where to mark it.
  d.submitTable = d.gameMode;
  d.submitGuid = entry->guid;

  TiXmlElement score("score");
  score.SetAttribute("guid", entry->guid.c_str());
  if (userName.NotEmpty()) score.SetAttribute("name", userName.c_str());
  if (pass.NotEmpty()) score.SetAttribute("password", pass.c_str());
  score.SetAttribute("type", d.gameMode.c_str());
  if (d.gameHandle.NotEmpty()) score.SetAttribute("game", d.gameHandle.c_str());
  score.SetAttribute("score", entry->score);
  if (entry->gameData.NotEmpty()) score.SetAttribute("data", entry->gameData.c_str());
  if (entry->version.NotEmpty()) score.SetAttribute("ver", entry->version.c_str());
  const auto* medals = d.PlayerMedals();
  str medalText;
  // Medals need an account, so without a password the score goes out alone even when medals were
  // asked for.
  if (pass.NotEmpty() && withMedals && medals && !medals->empty()) {
    for (const TMedalRecord& m : *medals) score.InsertEndChild(MedalElement(m, false));
    medalText = MedalListText(*medals, false);
    d.submitMedalsPlayer = d.player;
    d.submitMedals = *medals;
  }
  // A submission without a password is anonymous to the later lookups: it clears the user name
  // that score requests and FindPlayerServerScore would otherwise use.
  d.serverUserName = pass.NotEmpty() ? userName : str();

  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("game", d.gameHandle);
  d.http->AddParam("action", "submit");
  d.http->AddParam("score", EncipherDocument(*d.cipher, score));
  d.submitting = true;
  // Copies are taken here so that nothing reads through the entry pointer once RememberAccount has
  // run.
  const str guid = entry->guid, version = entry->version, gameData = entry->gameData;
  const int value = entry->score;
  RememberAccount(userName, remember);
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionSubmit);
    d.submitScore(d.server, d.gameHandle.c_str(), d.gameMode.c_str(), userName.c_str(), pass.c_str(), guid.c_str(),
                  version.c_str(), gameData.c_str(), value, d.key.c_str(), medalText.c_str());
    return true;
  }
#else
  (void)guid;
  (void)version;
  (void)gameData;
  (void)value;
#endif
  return StartRequest(kActionSubmit);
}

// Sends a medal list as its own document. It records no player or list for PollServer, so a caller
// that wants the medals marked as submitted must do so afterwards, as StartMedalSubmission does.
bool TKsHiscores::SubmitMedals(const char* medalList, const char* name, const char* password, bool remember) {
  TKsHiscoresData& d = *mData;
  d.GiveUp();
  // Medals go to an account: name, password and list must all be there.
  if (!medalList || !name || !password || !*medalList || !*name || !*password) return false;
  const str userName(name);
  if (!userName.IsAscii()) {
    DebugLog(str::Format("ERROR -------- ERROR -------- Invalid User name %s", name));
    return false;
  }
  // The list is the medal elements printed by MedalListText; they are taken over as elements.
  TXmlDocument list;
  // An XML document has a single root, so the loose medal elements are wrapped in one before
  // parsing. Text that does not parse is refused before any field of the submission is set.
  if (!list.Parse(str("<list>") + medalList + "</list>") || !list.RootElement()) return false;
  TiXmlElement medals("medals");
  medals.SetAttribute("name", name);
  medals.SetAttribute("password", password);
  if (d.gameHandle.NotEmpty()) medals.SetAttribute("game", d.gameHandle.c_str());
  for (const TiXmlElement* m = list.RootElement()->FirstChildElement(); m; m = m->NextSiblingElement())
    medals.InsertEndChild(*m);
  d.serverUserName = userName;
  // Clearing the guid and the table keeps a medal reply from marking scores left over from an
  // earlier submission.
  d.submitMedalsPlayer = str();
  d.submitGuid = str();
  d.submitTable = str();

  d.http->Init(d.serverAddress, true);
  d.http->AddParam("lang", d.language);
  d.http->AddParam("ver", "1.0");
  d.http->AddParam("game", d.gameHandle);
  d.http->AddParam("action", "medals");
  d.http->AddParam("medals", EncipherDocument(*d.cipher, medals));
  d.submitting = true;
  RememberAccount(userName, remember);
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    d.Begin(kActionSubmit);
    d.submitMedals(d.server, d.gameHandle.c_str(), d.gameMode.c_str(), name, password, medalList, d.key.c_str());
    return true;
  }
#endif
  return StartRequest(kActionSubmit);
}

// Accepts a reply only if its root is a hiscore element without a message or protocolError child.
// A message counts as a failure even beside other content, and its text becomes the error the
// player sees. The parsers rely on a true result to mean that the root element exists.
bool TKsHiscores::CheckReply(const char* reply) {
  TKsHiscoresData& d = *mData;
  d.message = str();
  TXmlDocument doc;
  doc.Parse(str(reply ? reply : ""));
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root || std::strcmp(root->Value(), "hiscore") != 0) {
    DebugLog(str("HiScore XML parsing error!\n"));
    return false;
  }
  if (const TiXmlElement* message = root->FirstChildElement("message")) {
    d.message = ElementText(message);
    DebugLog(str::Format("HiScore User Message: %s\n", d.message.c_str()));
    return false;
  }
  if (const TiXmlElement* error = root->FirstChildElement("protocolError")) {
    const str text = ElementText(error);
    DebugLog(str::Format("HiScore Protocol Error: %s\n", text.c_str()));
    // Protocol errors reach the player only with this setting at 1; otherwise ErrorText falls back
    // to the default text.
    if (TSettings::Get("hiscoreverbose", str()) == str("1") && text.NotEmpty()) d.message = text;
    return false;
  }
  return true;
}

bool TKsHiscores::ParseScoresReply(const char* reply) {
  TKsHiscoresData& d = *mData;
  // The old rows go before the reply is checked, so a failed request leaves an empty table and not
  // outdated scores.
  d.serverScores.entries.clear();
  d.ownServerIndex = -1;
  if (!CheckReply(reply)) return false;
  TXmlDocument doc;
  doc.Parse(str(reply));
  const TiXmlElement* scores = doc.RootElement()->FirstChildElement("scores");
  if (!scores) {
    DebugLog(str("HiScores parsed incorrectly\n"));
    return false;
  }
  for (const TiXmlElement* s = scores->FirstChildElement("score"); s; s = s->NextSiblingElement("score")) {
    // Rows beyond the limit are dropped, whatever number the server sends.
    if (int(d.serverScores.entries.size()) >= kMaxLocalEntries) break;
    TScoreEntry row;
    row.name = TextAttribute(s, "name");
    row.gameData = TextAttribute(s, "data");
    row.version = TextAttribute(s, "ver");
    row.guid = TextAttribute(s, "guid");
    row.anonymous = TextAttribute(s, "anonymous") == str("true");
    row.score = IntAttribute(s, "score");
    row.rank = IntAttribute(s, "rank");
    // The size before the push is the index this row will get. The first row flagged as the
    // account's own wins; later ones are ignored.
    if (d.ownServerIndex < 0 && TextAttribute(s, "account") == str("true"))
      d.ownServerIndex = int32_t(d.serverScores.entries.size());
    d.serverScores.entries.push_back(row);
  }
  return true;
}

bool TKsHiscores::ParseTablesReply(const char* reply) {
  TKsHiscoresData& d = *mData;
  // After a failed reply the categories are empty, which PollServer uses to explain a later score
  // request that fails.
  d.categories.clear();
  if (!CheckReply(reply)) return false;
  TXmlDocument doc;
  doc.Parse(str(reply));
  const TiXmlElement* tables = doc.RootElement()->FirstChildElement("tables");
  if (!tables) return false;
  for (const TiXmlElement* t = tables->FirstChildElement("table"); t; t = t->NextSiblingElement("table")) {
    TScoreCategory category;
    category.id = TextAttribute(t, "table");
    category.name = TextAttribute(t, "name");
    d.categories.push_back(category);
  }
  return true;
}

void TKsHiscores::CancelServerRequest() {
  TKsHiscoresData& d = *mData;
  // A finished request keeps its outcome. Only a running one is dropped, and the next poll then
  // answers 2.
  if (!d.started || d.finished >= 0) return;
  d.GiveUp();
  d.submitting = false;
  DebugLog(str("HiScores: the player cancelled the request"));
}

int TKsHiscores::PollServer(str* error, bool* qualified) {
  TKsHiscoresData& d = *mData;
  // Stores the outcome so that later polls can repeat it. The error text is written only for
  // result 2, so the caller's string stays as it was on success.
  auto finish = [&](int result, bool q) {
    d.finished = result;
    d.finishedQualified = q;
    d.finishedError = result == 2 ? d.ErrorText() : str();
    if (error && result == 2) *error = d.finishedError;
    if (qualified) *qualified = q;
    d.submitting = false;
    return result;
  };
  // A finished request answers the same again until the next one starts.
  if (d.finished >= 0) {
    if (error && d.finished == 2) *error = d.finishedError;
    if (qualified) *qualified = d.finishedQualified;
    return d.finished;
  }
  if (!d.http || !d.started) return finish(2, false);
  int status;
  const char* reply = nullptr;
#ifdef KS_DEVELOPER_BUILD
  if (d.server) {
    const int s = d.getStatus(d.server);
    // Both sources are brought to one scale: 0 is running, 1 is done, and other values count as
    // failed.
    status = s == 0 ? 0 : (s == 1 ? 1 : 2);
    if (status == 1) reply = d.getContents(d.server);
  } else
#endif
  {
    status = d.http->GetState();
    if (status == 1) reply = d.http->GetResponse();
  }
  if (status == 0) return 1;
  d.message = str();
  if (status != 1) return finish(2, false);
  // The reply is copied because the pointer belongs to the request or the local server, while the
  // text is still searched after parsing.
  d.reply = str(reply ? reply : "");
  const char* text = d.reply.c_str();
  switch (d.pendingAction) {
    case kActionScores:
      if (ParseScoresReply(text)) return finish(0, false);
      // These texts replace what CheckReply left in message. The missing mode is tested first, so
      // it wins when the categories are empty as well.
      if (d.reply.Find("Missing required parameter: type") >= 0)
        d.message = "Score request failed because game mode is not valid";
      else if (d.categories.empty())
        d.message = "Score request failed because no category information has been received yet";
      return finish(2, false);
    case kActionTables:
      if (ParseTablesReply(text)) return finish(0, false);
      return finish(2, false);
    default:
      break;
  }
  if (!CheckReply(text)) {
    // A refused login drops the remembered account, so the same wrong password is not offered
    // again.
    if (d.reply.Find("hiscore.error.invalidUsernameOrPassword") >= 0) ForgetAccount();
    return finish(2, false);
  }
  TXmlDocument doc;
  doc.Parse(str(text));
  const TiXmlElement* root = doc.RootElement();
  bool q = false;
  // A reply with a medals element answers a medal submission: no score is marked and qualified
  // stays false.
  if (!root->FirstChildElement("medals")) {
    if (d.submitGuid.NotEmpty()) {
      auto it = d.localTables.find(d.submitTable);
      if (it != d.localTables.end())
        for (TScoreEntry& e : it->second.entries)
          if (e.name == d.player) e.submitted = true;
      SaveLocalFile();
    }
    q = root->FirstChildElement("score") != nullptr;
  }
  if (d.submitMedalsPlayer.NotEmpty()) {
    auto it = d.medals.find(d.submitMedalsPlayer);
    if (it != d.medals.end())
      for (TMedalRecord& m : it->second)
        for (const TMedalRecord& sent : d.submitMedals)
          if (m.name == sent.name && m.type == sent.type && m.mode == sent.mode) m.submitted = true;
    d.submitMedalsPlayer = str();
    d.submitMedals.clear();
    SaveLocalFile();
  }
  return finish(0, q);
}

// Finds the player's row among the last received scores. The row the server flagged as the
// account's own is preferred; without one, a row must bear the expected name and share its guid
// with an entry in the local table, since a name alone may belong to someone else. Null output
// pointers are skipped.
bool TKsHiscores::FindPlayerServerScore(int* score, int* rank, str* gameData) const {
  const TKsHiscoresData& d = *mData;
  const auto& rows = d.serverScores.entries;
  auto answer = [&](const TScoreEntry& e) {
    if (score) *score = e.score;
    if (rank) *rank = e.rank;
    if (gameData) *gameData = e.gameData;
    return true;
  };
  if (d.ownServerIndex >= 0 && d.ownServerIndex < int(rows.size())) return answer(rows[size_t(d.ownServerIndex)]);
  str name;
  // The name is the player's stored account if there is one, then the user name of the last
  // submission, then the player's own name.
  if (auto it = d.accounts.find(d.player); it != d.accounts.end())
    name = it->second.name;
  else if (d.serverUserName.NotEmpty())
    name = d.serverUserName;
  else
    name = d.player;
  const TScoreTable* local = d.ModeTable();
  for (const TScoreEntry& row : rows) {
    if (!(row.name == name) || !local) continue;
    for (const TScoreEntry& e : local->entries) {
      // The early exit needs local entries ordered from the highest score down. For a row of 500
      // and local scores 900, 500 and 300, the guids of the first two are compared and 300 ends
      // the search.
      if (e.score < row.score) break;
      if (e.guid == row.guid) return answer(row);
    }
  }
  return false;
}

}  // namespace QM50
