/*
 * Tests XML documents from bytes on disk to parsed elements and back: plain and packed files,
 * damaged input, saving, nesting limits and texts cut off in the middle of a character. Most tests
 * put a file under user/, load it through TXmlDocument and check the elements, the error id or the
 * log. The packed container is also tested on its own and against the external packer script. The
 * last two tests guard the parser itself, against deep recursion and against reading past the end
 * of its text.
 */
#include "core/file/file.h"
#include "core/file/settings.h"
#include "core/file/xmldocument.h"
#include "core/file/zxml.h"
#include "support/file_tree.h"
#include "support/setup_skip.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

using namespace QM50;

namespace {

class XmlTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    FileIndexBuild();
  }
};

// The layout matters: b stands on row 3 after two blanks, and the first test checks that position
// as row 3, column 3, both counted from 1.
const char kDoc[] = "<root>\n  <a x=\"1\">one</a>\n  <b>two</b>\n</root>\n";

std::string WithLineEnds(const char* text, const char* end) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      out += end;
    } else {
      out += *p;
    }
  }
  return out;
}

TEST_F(XmlTest, LoadsPlainAndCompressedFilesWithAnyLineEnds) {
  Put("user/lf.xml", kDoc);
  Put("user/crlf.xml", WithLineEnds(kDoc, "\r\n"));
  Put("user/cr.xml", WithLineEnds(kDoc, "\r"));
  // Packing the CRLF variant shows that line ends are handled after unpacking as well.
  Put("user/packed.xml", ZxmlPack(WithLineEnds(kDoc, "\r\n")));
  for (const char* name : {"user:lf.xml", "user:crlf.xml", "user:cr.xml", "user:packed.xml"}) {
    SCOPED_TRACE(name);
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(name)) << doc.ErrorDesc();
    EXPECT_STREQ(doc.Value(), name);
    const TiXmlElement* b = doc.RootElement()->FirstChildElement("b");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetText(), "two");
    // The row must be the same for LF, CRLF and lone CR, so a CRLF pair may count only once and a
    // lone CR must count too.
    EXPECT_EQ(b->Row(), 3);
    EXPECT_EQ(b->Column(), 3);
  }
  // The name given to the constructor becomes the document's value, and LoadFile without an
  // argument loads from it.
  TXmlDocument byValue("user:packed.xml");
  EXPECT_TRUE(byValue.LoadFile());
}

TEST_F(XmlTest, DamagedFilesFailWithoutTouchingAnythingElse) {
  const std::string good = ZxmlPack(kDoc);
  std::string corrupt = good;
  // Bytes 8 to 11 hold the unpacked size, so a change at byte 14 damages the packed data and
  // leaves the header believable.
  corrupt[14] = char(corrupt[14] ^ 0x5a);
  std::string huge = good;
  huge[11] = char(0x7f);  // unpacked size far beyond what the packed bytes can hold
  std::string liar = good;
  liar[8] = 2;  // states fewer unpacked bytes than the stream holds
  liar[9] = liar[10] = liar[11] = 0;
  const struct {
    const char* name;
    std::string bytes;
    int error;        // the document's error id afterwards
    const char* log;  // a part of the log line, or null for none
  } cases[] = {
      {"short", "ZXML\x10\0\0", 0, "compressed XML shorter than its header"},
      {"truncated", good.substr(0, good.size() - 3), TiXmlBase::TIXML_ERROR_OPENING_FILE, "is truncated"},
      {"corrupt", corrupt, TiXmlBase::TIXML_ERROR_OPENING_FILE, "does not inflate"},
      {"huge", huge, TiXmlBase::TIXML_ERROR_OPENING_FILE, "impossible size"},
      {"liar", liar, TiXmlBase::TIXML_ERROR_OPENING_FILE, "does not inflate"},
      {"empty", "", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr},
      {"broken", "<root><a></root>", TiXmlBase::TIXML_ERROR_READING_END_TAG, "TXmlDocument::LoadFile: user:broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(std::string("user/") + c.name, c.bytes);
    const std::string before = Log();
    TXmlDocument doc;
    // The document already has content, so each load must fail on a used document as well as on a
    // new one.
    doc.Parse(str("<old/>"));
    EXPECT_FALSE(doc.LoadFile((std::string("user:") + c.name).c_str()));
    EXPECT_EQ(doc.ErrorId(), c.error);
    const std::string added = Log().substr(before.size());
    if (c.log) {
      EXPECT_NE(added.find(c.log), std::string::npos) << added;
    } else {
      // An empty file is told only through the error id; nothing may be added to the log.
      EXPECT_EQ(added, "");
    }
  }
  TXmlDocument missing;
  EXPECT_FALSE(missing.LoadFile("user:missing.xml"));
  EXPECT_EQ(missing.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
  EXPECT_STREQ(missing.ErrorDesc(), "Failed to open file");
}

TEST_F(XmlTest, APlainFileStartingOtherwiseIsParsedFromItsFirstByte) {
  // Looking for the container's magic must not use up bytes of a plain file: if the leading "<"
  // were lost, there would be no root element to find.
  Put("user/zx.xml", "<ZX/>");
  TXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile("user:zx.xml"));
  EXPECT_STREQ(doc.RootElement()->Value(), "ZX");
}

TEST_F(XmlTest, SavesThroughTheFileApiAndKeepsTheByteOrderMark) {
  TXmlDocument plain;
  ASSERT_TRUE(plain.Parse(str("<root><a x=\"1\">one</a><b/></root>")));
  // Output is normalised, not copied: four blanks for each level, one element per line and a blank
  // before "/>". Comparing a reloaded document with the original therefore compares printed forms.
  EXPECT_STREQ(plain.ToString().c_str(), "<root>\n    <a x=\"1\">one</a>\n    <b />\n</root>\n");

  TXmlDocument marked;
  ASSERT_TRUE(marked.Parse(str("\xEF\xBB\xBF<root/>")));
  EXPECT_STREQ(marked.ToString().c_str(), "\xEF\xBB\xBF<root />\n");

  TFile* file = FileOpen(str("user:saved/doc.xml"), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(plain.SaveFile(file));
  // The file is closed before it is loaded again, so that what was written is complete on disk.
  FileClose(file);
  TXmlDocument again;
  ASSERT_TRUE(again.LoadFile("user:saved/doc.xml"));
  EXPECT_STREQ(again.ToString().c_str(), plain.ToString().c_str());

  EXPECT_FALSE(plain.SaveFile(nullptr));
  EXPECT_FALSE(TXmlDocument().Parse(str("")));
}

TEST_F(XmlTest, ContainerRoundTripAndBounds) {
  const std::string text = std::string(100000, 'a');
  const std::string packed = ZxmlPack(text);
  ASSERT_GE(packed.size(), kZxmlHeaderSize);
  EXPECT_EQ(packed.compare(0, 4, "ZXML"), 0);
  std::string out;
  ASSERT_TRUE(ZxmlUnpack(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out, "test"));
  EXPECT_EQ(out, text);
  // The cuts leave nothing, the magic alone, a header without the last byte of its size field, and
  // a stream one byte short. The output still holds the 100,000 characters unpacked above, so the
  // check below proves that a failure empties it.
  for (size_t cut : {size_t(0), size_t(4), size_t(11), packed.size() - 1}) {
    EXPECT_FALSE(ZxmlUnpack(reinterpret_cast<const uint8_t*>(packed.data()), cut, out, "test")) << cut;
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(XmlTest, ThePackerToolWritesContainersTheLoaderReads) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) SKIP_OR_FAIL_UNDER_CI("python3 is not installed");
  Put("user/plain.xml", kDoc);
  const std::string tool = std::string(KS_SOURCE_DIR) + "/tools/zxml";
  // The relative paths work only while the current directory is the root of the test tree.
  const std::string pack = "python3 " + tool + " pack user/plain.xml user/packed.xml";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  EXPECT_EQ(Get("user/packed.xml").compare(0, 4, "ZXML"), 0);
  TXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile("user:packed.xml"));
  EXPECT_STREQ(doc.RootElement()->FirstChildElement("a")->GetText(), "one");

  // Twenty bytes keep the whole size field and a little of the stream, so the tool fails while
  // inflating. It must then leave no partial output file behind.
  Put("user/cut.xml", Get("user/packed.xml").substr(0, 20));
  const std::string unpack = "python3 " + tool + " unpack user/cut.xml user/out.xml 2>/dev/null";
  EXPECT_NE(std::system(unpack.c_str()), 0);
  EXPECT_FALSE(fs::exists(root / "user/out.xml"));
}

}  // namespace

namespace {

std::string Nested(int depth, const char* inner = "") {
  std::string out;
  // The quoted ">" is deliberate: a depth counter that ended a tag at the first ">" would misread
  // each level. Nested(2, "<b/>") gives two open tags, the inner text and two end tags.
  for (int i = 0; i < depth; ++i) out += "<a k=\"x>y\">";
  out += inner;
  for (int i = 0; i < depth; ++i) out += "</a>";
  return out;
}


// The library's parser recurses once per level: a document nested too deep is refused before
// it runs, by every reader (settings, animations, any document loaded or parsed).
TEST_F(XmlTest, DocumentsNestedTooDeepAreRefusedBeforeParsing) {
  const int limit = TXmlDocument::kMaxDepth;
  const struct {
    const char* what;
    std::string text;
    int depth;
  } cases[] = {
      {"flat", "<r><a/><b></b></r>", 2},
      {"at the bound", Nested(limit), limit},
      {"self-closing tags do not nest", Nested(limit - 1, "<b/><c x='/>'/>"), limit - 1},
      {"comments, CDATA and declarations do not count",
       "<?xml version=\"1.0\"?><!DOCTYPE r><r><!-- <a><a> --><![CDATA[<a><a>]]></r>", 1},
      {"one past the bound", Nested(limit + 1), limit + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cap lies above the deepest case, so one level past the bound is counted as limit + 1 and
    // not cut off by the cap.
    EXPECT_EQ(TXmlDocument::NestingDepth(c.text.c_str(), limit + 10), c.depth);
    TXmlDocument doc;
    EXPECT_EQ(doc.Parse(str(c.text.c_str())), c.depth <= limit);
  }

  // 200,000 levels, as a settings file and as an animation description: refused with a line.
  const std::string deep = "<settings>" + Nested(200000) + "</settings>";
  // The text has 200,001 levels, but counting ends at the first one over the cap. The result
  // therefore means "too deep" and is not the true depth.
  EXPECT_EQ(TXmlDocument::NestingDepth(deep.c_str(), limit), limit + 1);  // stops counting early
  Put("user/settings.xml", deep);
  Put("user/walk.xml", deep);
  EXPECT_FALSE(TSettings::LoadFile("user:settings.xml"));
  EXPECT_NE(Log().find("TXmlDocument: user:settings.xml nests its elements deeper than 256 levels; refused"),
            std::string::npos)
      << Log();
  TXmlDocument doc;
  EXPECT_FALSE(doc.LoadFile("user:walk.xml"));
  EXPECT_TRUE(doc.Error());
  // With no root present, the refusal is shown to come before any element was built.
  EXPECT_EQ(doc.RootElement(), nullptr);
}

// A text whose terminating NUL is the last readable byte: the page after it cannot be read, so
// a parser that reads past the end faults at once instead of reading on unseen.
class TTextAtPageEnd {
 public:
  explicit TTextAtPageEnd(const std::string& text) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds the text and its NUL up to whole pages and adds one guard page. With 4096-byte pages
    // and 50 characters, 51 bytes need one page, so 8192 bytes are mapped; the guard starts at
    // 4096, the text at 4045, and the NUL sits at 4095.
    mSize = ((text.size() + 1 + page - 1) / page + 1) * page;
    void* base = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure the text pointer stays null, which users must check before parsing. mBase is set
    // before the guard is protected, so the destructor still unmaps the pages if that second step
    // fails.
    if (base == MAP_FAILED) return;
    mBase = static_cast<char*>(base);
    char* guard = mBase + mSize - page;
    if (mprotect(guard, page, PROT_NONE) != 0) return;
    mText = guard - text.size() - 1;
    std::memcpy(mText, text.data(), text.size());
    mText[text.size()] = '\0';
  }
  ~TTextAtPageEnd() {
    if (mBase) munmap(mBase, mSize);
  }
  // The object owns its mapping; a copy would unmap the same pages a second time.
  TTextAtPageEnd(const TTextAtPageEnd&) = delete;
  TTextAtPageEnd& operator=(const TTextAtPageEnd&) = delete;
  const char* Text() const { return mText; }

 private:
  char* mBase = nullptr;
  size_t mSize = 0;
  char* mText = nullptr;
};

TEST_F(XmlTest, TextsEndingInsideAUtf8SequenceAreReadNoFurtherThanTheirEnd) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n";
  const struct {
    const char* what;
    std::string text;
    bool ok;
    const char* value;  // the text of the first child, when the document reads
  } cases[] = {
      {"two-byte lead in text", head + "  <windowtitle>Seped \xDA", false, nullptr},
      {"three-byte sequence cut after two", head + "  <a>\xE2\x82", false, nullptr},
      {"four-byte sequence cut after three", head + "  <a>x\xF0\x9F\x98", false, nullptr},
      {"lead in an attribute value", head + "  <a b=\"\xDA", false, nullptr},
      {"lead in an element name", head + "  <a\xF0", false, nullptr},
      {"lead after an ampersand", head + "  <a>&\xDA", false, nullptr},
      {"lead in a comment", head + "  <!-- \xE2", false, nullptr},
      {"whole sequences read as before", head + "  <a>caf\xC3\xA9 \xE2\x82\xAC</a>\n</settings>", true,
       "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TTextAtPageEnd text(c.text);
    ASSERT_NE(text.Text(), nullptr);
    TXmlDocument doc;
    // The raw pointer is passed, not a str as in other tests, so that the parser works on the
    // guarded memory and the returned position can be compared with it.
    const char* end = doc.Parse(text.Text());
    EXPECT_EQ(!doc.Error(), c.ok) << doc.ErrorDesc();
    // A null result is accepted; any other must lie between the first character and the NUL, both
    // included.
    if (end) {
      EXPECT_GE(end, text.Text());
      EXPECT_LE(end, text.Text() + c.text.size());
    }
    if (c.ok) {
      ASSERT_NE(doc.RootElement(), nullptr);
      const TiXmlElement* child = doc.RootElement()->FirstChildElement();
      ASSERT_NE(child, nullptr);
      EXPECT_STREQ(child->GetText(), c.value);
    }
  }
}

}  // namespace
