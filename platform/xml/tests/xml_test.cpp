/*
 * Exercises loading, editing, saving, XSLT transforms and schema validation through the public
 * Document and Node interface. The fixture tests work on real files below a temporary root, and
 * some go outside the process: a Python reader checks saved output, forked writers are killed in
 * the middle of saves, and a FIFO stands where a document is expected. Tests of hostile input
 * plant a file or marker text and check that it is neither read nor written. Table-driven cases
 * add their name to the failure output.
 */
#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include "platform/error/last_error.h"
#include "platform/fs/temporary_files.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"
#include "platform/text/codec.h"

namespace platform::xml {
namespace {

// Reads in binary so that comparisons see the exact bytes, line ends included. A file that cannot
// be opened gives an empty string.
std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string Utf8(const std::u16string& text) { return text::Utf16ToUtf8(text); }

// The indentation puts blank text between the elements, and the comment is the root's first real
// child; the load test depends on both.
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="utf-8"?>
<Config>
  <!-- trace settings -->
  <TraceDir>%USERLOCALDATA\Trace</TraceDir>
  <TraceLevel>3</TraceLevel>
  <SupportedDevices>
    <Modem FriendlyName="Modem A" COMPortName="COM3"><ControlPort>COM4</ControlPort></Modem>
  </SupportedDevices>
</Config>
)";

class XmlTest : public ::testing::Test {
 protected:
  // gtest builds the fixture anew for each test, so no test sees another's files.
  korvo::testing::ScopedTempRoot root_;
};

TEST_F(XmlTest, LoadDropsBlankTextAndNavigates) {
  Document document;
  ASSERT_TRUE(document.LoadXml(std::string_view(kConfig)).ok());
  const Node root = document.DocumentElement();
  ASSERT_FALSE(root.IsNull());
  EXPECT_EQ(root.Name(), u"Config");
  std::vector<std::u16string> names;
  for (const Node& child : root.ChildNodes()) names.push_back(child.Name());
  // Had the blank text been kept, "#text" entries would stand between these four names, and
  // PreviousSibling below would give one of them instead of TraceDir.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"#comment", u"TraceDir", u"TraceLevel", u"SupportedDevices"}));

  const Node level = root.SelectSingleNode(u"TraceLevel");
  EXPECT_EQ(level.Type(), NodeType::kElement);
  EXPECT_EQ(level.Text(), u"3");
  EXPECT_EQ(level.PreviousSibling().Name(), u"TraceDir");
  EXPECT_EQ(level.Parent(), root);
  EXPECT_EQ(level.FirstChild().Type(), NodeType::kText);

  // A path of several steps with a wildcard and a position: the first child element of
  // SupportedDevices, whatever its name.
  const Node modem = root.SelectSingleNode(u"SupportedDevices/*[1]");
  std::u16string value = u"unchanged";
  EXPECT_EQ(modem.GetAttribute(u"COMPortName", &value), S_OK);
  EXPECT_EQ(value, u"COM3");
  // A missing attribute must leave the output alone, so the value read just before is still there.
  EXPECT_EQ(modem.GetAttribute(u"Missing", &value), S_FALSE);
  EXPECT_EQ(value, u"COM3");
  EXPECT_EQ(document.AsNode().SelectNodes(u"//ControlPort").size(), 1u);
  EXPECT_TRUE(root.SelectSingleNode(u"NoSuch").IsNull());
  // A malformed expression gives a null node just like one that matches nothing; the caller cannot
  // tell them apart.
  EXPECT_TRUE(root.SelectSingleNode(u"((bad xpath").IsNull());
  EXPECT_EQ(document.DeclaredEncoding(), u"utf-8");
}

TEST_F(XmlTest, LoadFailuresSayWhy) {
  Document document;
  const std::filesystem::path missing = root_.path() / "missing.xml";
  const Status absent = document.Load(missing);
  EXPECT_EQ(absent.code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The reason has to name the file, so a message is of use without its context.
  EXPECT_NE(absent.reason.find("missing.xml"), std::string::npos);

  const Status broken = document.LoadXml(std::string_view("<a><b></a>"));
  EXPECT_EQ(broken.code, E_FAIL);
  EXPECT_NE(broken.reason.find("line 1"), std::string::npos) << broken.reason;
  // The document was never filled, so the failed parse must not leave a half-built tree with a
  // root.
  EXPECT_TRUE(document.DocumentElement().IsNull());
}

TEST_F(XmlTest, ExternalEntitiesAreNeverLoaded) {
  const std::filesystem::path secret = root_.path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  Document document;
  const std::string withEntity = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret.string() +
                                 "\">]><a>&x;</a>";
  // The status is ignored on purpose: refusing the document and accepting it with the entity left
  // empty are both fine. What counts is that the file's content shows up neither in the serialized
  // text nor in the tree.
  document.LoadXml(std::string_view(withEntity));
  EXPECT_EQ(document.Xml().find("SECRET"), std::string::npos) << document.Xml();
  EXPECT_EQ(Utf8(document.DocumentElement().Text()).find("SECRET"), std::string::npos);
}

TEST_F(XmlTest, EditedTextSurvivesSaveAndAnIndependentReader) {
  Document document;
  ASSERT_TRUE(document.LoadXml(std::string_view(kConfig)).ok());
  Node root = document.DocumentElement();
  Node traceDir = root.SelectSingleNode(u"TraceDir");
  // Mixes characters that have to be escaped in XML text with a backslash and quotes that must
  // come through unchanged.
  ASSERT_EQ(traceDir.SetText(u"C:\\Logs & <Traces> \"q\""), S_OK);
  Node added = document.CreateElement(u"EmailTo");
  ASSERT_EQ(root.AppendChild(added), S_OK);
  ASSERT_EQ(added.SetText(u"a&b@example.com"), S_OK);
  ASSERT_EQ(added.SetAttribute(u"Note", u"x < y & z"), S_OK);
  // U+0007 is not allowed in XML 1.0. The refusal must also keep the earlier text, which the
  // reader at the end of the test expects to find.
  EXPECT_EQ(added.SetText(u"bell\u0007"), E_INVALIDARG);  // no reader could load it back

  const std::filesystem::path path = root_.path() / "config.xml";
  ASSERT_TRUE(document.Save(path).ok());
  const std::string saved = ReadFileText(path);
  // rfind with position 0 can match only at the very start, so this is a "starts with" check.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << saved;
  // Searching from offset 1 skips the declaration at offset 0 and finds any further one.
  EXPECT_EQ(saved.find("<?xml", 1), std::string::npos) << "a second declaration: " << saved;

  Document reloaded;
  ASSERT_TRUE(reloaded.Load(path).ok());
  EXPECT_EQ(reloaded.DocumentElement().SelectSingleNode(u"TraceDir").Text(), u"C:\\Logs & <Traces> \"q\"");

  // A parser other than libxml2 reads the file, so a mistake that Save and Load share could not
  // hide. If the file does not parse, Python ends with a non-zero exit code.
  const korvo::testing::ProgramResult read = korvo::testing::RunProgram({"python3", "-c", R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.find("TraceDir").text)
print(root.find("EmailTo").text + "|" + root.find("EmailTo").get("Note"))
)",
                                                           path.string()});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  EXPECT_EQ(read.output, "C:\\Logs & <Traces> \"q\"\na&b@example.com|x < y & z\n");
}

TEST_F(XmlTest, BuiltDocumentHasOneDeclarationAndTypedDate) {
  Document document;
  // Code that builds documents adds the declaration as a processing instruction. It must not
  // appear beside the one written on output, as the check of the whole beginning below shows.
  EXPECT_EQ(document.AppendProcessingInstruction(u"xml", u"version='1.0' encoding='utf-8'"), S_OK);
  Node root = document.CreateElement(u"FirmwareUpdateLog");
  ASSERT_EQ(document.AppendChild(root), S_OK);
  // The document already has its root, and a second element at the top would make it ill-formed.
  EXPECT_EQ(document.AppendChild(document.CreateElement(u"Second")), E_FAIL);
  // Has to come before the xsi: attribute, whose prefix is looked up among the declarations in
  // scope.
  ASSERT_EQ(root.SetAttribute(u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance"), S_OK);
  ASSERT_EQ(root.SetAttribute(u"xsi:noNamespaceSchemaLocation", u"Data\\FirmwareUpdateLog.xsd"), S_OK);
  Node date = document.CreateElement(u"Date");
  ASSERT_EQ(root.AppendChild(date), S_OK);
  // February 29 exists in 2024, and zero milliseconds are written without a fraction.
  ASSERT_EQ(date.SetDateTime(DateTime{2024, 2, 29, 23, 5, 9, 0}), S_OK);

  const std::string xml = document.Xml();
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FirmwareUpdateLog", 0), 0u) << xml;
  EXPECT_NE(xml.find("<Date>2024-02-29T23:05:09Z</Date>"), std::string::npos) << xml;
  std::u16string location;
  EXPECT_EQ(root.GetAttribute(u"xsi:noNamespaceSchemaLocation", &location), S_OK);
  EXPECT_EQ(location, u"Data\\FirmwareUpdateLog.xsd");
  EXPECT_EQ(date.GetDateTime(), (DateTime{2024, 2, 29, 23, 5, 9, 0}));
}

TEST_F(XmlTest, DateTimesReadAsUtc) {
  struct Case {
    const char16_t* text;
    std::optional<DateTime> expected;
  };
  // With the offset, 01:00 at +02:00 is 23:00 UTC on the day before, which here also changes the
  // month and the year. A time without a zone is taken as UTC. February 29 of 2023 does not exist,
  // and a space in place of the "T" is refused.
  const Case cases[] = {
      {u"2024-05-01T12:34:56Z", DateTime{2024, 5, 1, 12, 34, 56, 0}},
      {u"2024-05-01T12:34:56.250Z", DateTime{2024, 5, 1, 12, 34, 56, 250}},
      {u"2024-05-01T12:34:56", DateTime{2024, 5, 1, 12, 34, 56, 0}},
      {u"2024-01-01T01:00:00+02:00", DateTime{2023, 12, 31, 23, 0, 0, 0}},
      {u"2023-02-29T00:00:00Z", std::nullopt},
      {u"2024-05-01 12:34:56", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ParseDateTime(test.text), test.expected) << Utf8(test.text);
  }
  // Milliseconds are padded to three digits: 7 becomes ".007", where ".7" would mean 700.
  EXPECT_EQ(FormatDateTime(DateTime{2024, 5, 1, 12, 34, 56, 7}), u"2024-05-01T12:34:56.007Z");
}

TEST_F(XmlTest, HandlesOutliveEditsAndReloads) {
  Document document;
  ASSERT_TRUE(document.LoadXml(std::string_view("<a><b>one</b><c/></a>")).ok());
  Node a = document.DocumentElement();
  Node b = a.FirstChild();
  Node text = b.FirstChild();
  // Only b is detached directly; its text node stays attached to it, so both handles can still be
  // read.
  ASSERT_EQ(a.SetText(u"flat"), S_OK);  // b and its text leave the tree but stay readable
  EXPECT_EQ(b.Text(), u"one");
  EXPECT_EQ(text.Text(), u"one");
  ASSERT_EQ(a.AppendChild(b), S_OK);
  // b is linked after the text set before, so the content reads "flat" and then "one".
  EXPECT_EQ(a.Text(), u"flatone");
  EXPECT_EQ(b.AppendChild(a), E_FAIL);  // a node cannot hold its ancestor
  EXPECT_EQ(a.RemoveChild(b), S_OK);
  // After the first removal b has no parent, so a second one finds nothing to do and says S_FALSE,
  // not an error.
  EXPECT_EQ(a.RemoveChild(b), S_FALSE);

  Document other;
  // Each Document has its own state, and nodes may not cross from one to another.
  EXPECT_EQ(a.AppendChild(other.CreateElement(u"x")), E_INVALIDARG);
  ASSERT_TRUE(document.LoadXml(std::string_view("<z/>")).ok());
  EXPECT_EQ(a.Name(), u"a");  // the old tree lives on for its handles
  EXPECT_EQ(document.DocumentElement().Name(), u"z");
  EXPECT_TRUE(document.CreateElement(u"").IsNull());
  EXPECT_TRUE(document.CreateElement(u"1bad").IsNull());
}

// The identity transform: it copies every node and attribute, so the indentation asked for in
// xsl:output is the only change.
constexpr const char* kIndentingSheet = R"xsl(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes" encoding="UTF-8"/>
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
)xsl";

TEST_F(XmlTest, TransformWithAStyleSheet) {
  Document config;
  ASSERT_TRUE(config.LoadXml(std::string_view("<Config><TraceLevel>4</TraceLevel><EmailTo>a&amp;b</EmailTo></Config>")).ok());
  Document sheet;
  ASSERT_TRUE(sheet.LoadXml(std::string_view(kIndentingSheet)).ok());
  Document output;
  const Status transformed = config.Transform(sheet, &output);
  ASSERT_TRUE(transformed.ok()) << transformed.reason;
  EXPECT_EQ(output.DocumentElement().SelectSingleNode(u"EmailTo").Text(), u"a&b");
  EXPECT_EQ(output.SetDeclaredEncoding(u"UTF-8"), S_OK);
  // Another encoding is refused, and the file saved below is still declared as UTF-8.
  EXPECT_EQ(output.SetDeclaredEncoding(u"UTF-16"), E_INVALIDARG);
  const std::filesystem::path path = root_.path() / "out.xml";
  ASSERT_TRUE(output.Save(path).ok());
  // Compares the whole file: one declaration, two spaces of indentation, the ampersand still
  // escaped and a newline at the end.
  EXPECT_EQ(ReadFileText(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n  <TraceLevel>4</TraceLevel>\n"
            "  <EmailTo>a&amp;b</EmailTo>\n</Config>\n");

  Document notASheet;
  ASSERT_TRUE(notASheet.LoadXml(std::string_view("<plain/>")).ok());
  // An ordinary document used as a style sheet must make the transform fail.
  EXPECT_EQ(config.Transform(notASheet, &output).code, E_FAIL);
}

TEST_F(XmlTest, StyleSheetsMayNotWriteFilesOrUseTheNetwork) {
  const std::filesystem::path planted = root_.path() / "planted.xml";
  struct Case {
    const char* why;
    std::string body;
    const char* namespaces;
  };
  // Two ways to write a file from a style sheet and one to fetch over HTTP. The address is on the
  // loopback interface, so the test needs no outside network.
  const Case cases[] = {
      {"exsl:document", "<exsl:document href=\"" + planted.string() + "\"><x/></exsl:document>",
       " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\""},
      {"xsl:document", "<xsl:document href=\"" + planted.string() + "\"><x/></xsl:document>", ""},
      {"network read", "<xsl:copy-of select=\"document('http://127.0.0.1:9/x.xml')\"/>", ""},
  };
  Document input;
  ASSERT_TRUE(input.LoadXml(std::string_view("<a/>")).ok());
  for (const Case& test : cases) {
    const std::string sheetText = std::string("<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"") +
                                  test.namespaces + "><xsl:template match=\"/\"><out>" + test.body +
                                  "</out></xsl:template></xsl:stylesheet>";
    Document sheet;
    // As XML the sheet is well formed, so loading has to succeed; the refusal is expected from
    // Transform.
    ASSERT_TRUE(sheet.LoadXml(std::string_view(sheetText)).ok()) << test.why;
    Document output;
    const Status status = input.Transform(sheet, &output);
    EXPECT_EQ(status.code, E_FAIL) << test.why;
    EXPECT_FALSE(status.reason.empty()) << test.why;
    // Checked besides the status, since a transform could write the file first and fail
    // afterwards.
    EXPECT_FALSE(std::filesystem::exists(planted)) << test.why;
  }
}

TEST_F(XmlTest, StyleSheetsReadOnlyTheirOwnFolder) {
  const std::filesystem::path sheets = root_.path() / "sheets";
  std::filesystem::create_directories(sheets);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anything reads it.
  std::ofstream(sheets / "beside.xml") << "<beside>near</beside>";
  std::ofstream(root_.path() / "secret.xml") << "<secret>far</secret>";
  // Builds a sheet that copies another document into its output, so the text of the result shows
  // whether that document was read.
  const auto sheetReading = [](const std::string& what) {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><out><xsl:copy-of select=\"document('" +
           what + "')\"/></out></xsl:template></xsl:stylesheet>";
  };
  struct Case {
    const char* what;
    std::string sheet;
    bool fromFile;
    const char* text;  // the output's text; null when the transform must fail
  };
  // One read is allowed and three are not. The last case names the very file that the first may
  // read, but its sheet comes from a string and so has no folder to read from.
  const Case cases[] = {
      {"a file beside the sheet", sheetReading("beside.xml"), true, "near"},
      {"a file above the sheet", sheetReading("../secret.xml"), true, nullptr},
      {"an absolute path elsewhere", sheetReading((root_.path() / "secret.xml").string()), true, nullptr},
      {"any file, from a sheet with no folder", sheetReading((sheets / "beside.xml").string()), false, nullptr},
  };
  Document input;
  ASSERT_TRUE(input.LoadXml(std::string_view("<a/>")).ok());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Document sheet;
    if (test.fromFile) {
      // The same sheet file is overwritten for each case, so its folder, the base for relative
      // names, stays the same.
      std::ofstream(sheets / "sheet.xsl") << test.sheet;
      ASSERT_TRUE(sheet.Load(sheets / "sheet.xsl").ok());
    } else {
      ASSERT_TRUE(sheet.LoadXml(std::string_view(test.sheet)).ok());
    }
    Document output;
    const Status status = input.Transform(sheet, &output);
    if (test.text == nullptr) {
      EXPECT_EQ(status.code, E_FAIL);
      // The reason must say that access was refused; a failure for some other cause, such as a
      // mistyped path, would not pass.
      EXPECT_NE(status.reason.find("refused"), std::string::npos) << status.reason;
    } else {
      ASSERT_TRUE(status.ok()) << status.reason;
      EXPECT_EQ(Utf8(output.DocumentElement().Text()), test.text);
    }
  }
}

// Lists the leftovers of saves to `file`: names in its folder that begin with the file name and
// ".tmp~", such as "config.xml.tmp~" and whatever follows.
std::vector<std::string> TemporariesOf(const std::filesystem::path& file) {
  std::vector<std::string> found;
  const std::string prefix = file.filename().string() + ".tmp~";
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path().filename());
  }
  return found;
}

TEST_F(XmlTest, SavesKilledMidWayLeaveNothingAfterTheNextSaveOrLoad) {
  const std::filesystem::path file = root_.path() / "config.xml";
  Document document;
  ASSERT_TRUE(document.LoadXml(std::string_view(kConfig)).ok());
  ASSERT_TRUE(document.Save(file).ok());
  // Writers killed at whatever point of a save they had reached.
  for (int round = 0; round < 20; ++round) {
    // The pipe lets the child report that its first save is complete, so the kill falls somewhere
    // in the later saves instead of before any work was done.
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(started[0]);
      // Saves without end; only the signal stops the child, so it never returns into the test
      // framework.
      for (bool first = true;; first = false) {
        document.Save(file);
        if (first) (void)!write(started[1], "s", 1);
      }
    }
    // With the parent's write end closed, the read below returns at once if the child dies early,
    // instead of waiting forever.
    close(started[1]);
    char byte = 0;
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    close(started[0]);
    kill(writer, SIGKILL);
    // Waits until the writer is really gone, so the next round starts with no other process
    // saving.
    waitpid(writer, nullptr, 0);
  }
  // One killed right inside its save, for certain, and one save under way that must stay.
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int folder = open(root_.path().c_str(), O_RDONLY | O_DIRECTORY);
    // SIGKILL lets no cleanup run, so this temporary is sure to be left behind, whatever the
    // timing of the rounds above.
    fs::CreateTemporary(folder, "config.xml");
    raise(SIGKILL);
  }
  waitpid(holder, nullptr, 0);
  const int folder = open(root_.path().c_str(), O_RDONLY | O_DIRECTORY);
  // Stands for another save in progress: its descriptor stays open until the end of the test.
  const std::optional<fs::Temporary> underWay = fs::CreateTemporary(folder, "config.xml");
  close(folder);
  ASSERT_TRUE(underWay.has_value());
  // At least the killed holder's file and the one under way; the random kills may have added more.
  EXPECT_GE(TemporariesOf(file).size(), 2u);

  Document loaded;
  ASSERT_TRUE(loaded.Load(file).ok());
  // Loading clears the temporaries of dead writers but must spare the one whose descriptor is
  // still open.
  EXPECT_EQ(TemporariesOf(file), std::vector<std::string>{underWay->name});
  // After all the kills the target still holds a complete document, never a partly written one.
  EXPECT_EQ(Utf8(loaded.DocumentElement().SelectSingleNode(u"TraceLevel").Text()), "3");
  close(underWay->fd);  // its writer "dies": the next save clears it
  ASSERT_TRUE(document.Save(file).ok());
  EXPECT_TRUE(TemporariesOf(file).empty());
}

TEST_F(XmlTest, SchemaValidationPassesAndFailsWithTheReason) {
  Document schema;
  // Requires a `name` attribute on each image and a proper xs:dateTime in Date; the bad document
  // below breaks both rules.
  ASSERT_TRUE(schema.LoadXml(std::string_view(R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="FLSImageList"><xs:complexType><xs:sequence>
    <xs:element name="FLSImage" maxOccurs="unbounded"><xs:complexType>
      <xs:sequence><xs:element name="MCC" type="xs:string"/><xs:element name="Date" type="xs:dateTime"/></xs:sequence>
      <xs:attribute name="name" type="xs:string" use="required"/>
    </xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)")).ok());
  Document good;
  ASSERT_TRUE(good.LoadXml(std::string_view(
      "<FLSImageList><FLSImage name=\"a.fls\"><MCC>262</MCC><Date>2024-05-01T12:00:00Z</Date></FLSImage></FLSImageList>")).ok());
  const Status passed = good.Validate(schema);
  EXPECT_TRUE(passed.ok()) << passed.reason;

  Document bad;
  ASSERT_TRUE(bad.LoadXml(std::string_view(
      "<FLSImageList><FLSImage><MCC>262</MCC><Date>yesterday</Date></FLSImage></FLSImageList>")).ok());
  const Status failed = bad.Validate(schema);
  EXPECT_EQ(failed.code, E_FAIL);
  // Together with the next check this asks for both faults in the reason, so validation may not
  // stop reporting at the first.
  EXPECT_NE(failed.reason.find("name"), std::string::npos) << failed.reason;
  EXPECT_NE(failed.reason.find("Date"), std::string::npos) << failed.reason;

  Document notASchema;
  ASSERT_TRUE(notASchema.LoadXml(std::string_view("<plain/>")).ok());
  // A well-formed document that is not a schema must be reported as a failure, even though the
  // input itself is good.
  EXPECT_EQ(good.Validate(notASchema).code, E_FAIL);
}

TEST_F(XmlTest, FailedSaveLeavesTheOldFile) {
  Document document;
  ASSERT_TRUE(document.LoadXml(std::string_view("<a/>")).ok());
  const Status noFolder = document.Save(root_.path() / "no-such-folder" / "a.xml");
  EXPECT_EQ(noFolder.code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The target is a folder: the rename fails and nothing is left behind.
  const std::filesystem::path folder = root_.path() / "taken";
  // The inner folder makes the target non-empty and shows afterwards that the failed save did not
  // touch it.
  std::filesystem::create_directories(folder / "inside");
  EXPECT_FALSE(document.Save(folder).ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
  for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
    // A leftover temporary would be called "taken.tmp~" and something more. The folder itself is
    // plain "taken" without a dot, so it does not match.
    EXPECT_EQ(entry.path().filename().string().find("taken."), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace platform::xml

namespace platform::xml {
namespace {

// Counts the nodes of a recursive walk, giving up past `limit` so a walk that never ends fails.
std::size_t CountWalk(const Node& node, std::size_t limit, std::size_t depth = 0) {
  // Returning more than `limit` makes each caller's count exceed it as well, so the whole walk
  // unwinds at once. The depth bound also keeps an endless chain of single children from using up
  // the stack.
  if (depth > 64) return limit + 1;
  std::size_t count = 1;
  for (const Node& child : node.ChildNodes()) {
    count += CountWalk(child, limit, depth + 1);
    if (count > limit) return count;
  }
  return count;
}

TEST(XmlEntityReferences, ChildrenAreTheContentAndEveryWalkEnds) {
  struct Case {
    const char* name;
    const char* xml;
    const char* text;    // the root's text; null when the document may be refused
    std::size_t walked;  // nodes of a walk from the root element
  };
  // In "nested" the walk meets r, the reference to b, the reference to a inside it and the text
  // "x": 4 nodes. In "markup" each reference counts itself, i, "y" and "z", so 1 + 2 * 4 = 9. In
  // "laughs" each level is ten times the one before, from 10 characters in a to 100 million in h.
  const Case cases[] = {
      {"nested", R"(<!DOCTYPE r [<!ENTITY a "x"><!ENTITY b "&a;">]><r>&b;</r>)", "x", 4},
      {"markup", R"(<!DOCTYPE r [<!ENTITY a "<i>y</i>z">]><r>&a;&a;</r>)", "yzyz", 9},
      {"laughs",
       R"(<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
       R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">)"
       R"(<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">)"
       R"(<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">)"
       R"(]><r>&h;</r>)",
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    if (!document.LoadXml(std::string_view(c.xml)).ok()) {
      // A refusal is acceptable only for the case that has no expected text.
      EXPECT_EQ(c.text, nullptr) << "refused";
      continue;
    }
    // From the document node the walk passes the declarations too; it must end all the same.
    EXPECT_LE(CountWalk(document.AsNode(), 100000), 100000u);
    const Node root = document.DocumentElement();
    ASSERT_TRUE(c.text != nullptr) << "accepted, and its walk ended";
    EXPECT_EQ(CountWalk(root, 100000), c.walked);
    EXPECT_EQ(Utf8(root.Text()), c.text);
  }
}

// A FIFO where a document or a sheet's document() is read fails the read at once instead of
// holding the reader. The test keeps a writer of its own on the FIFO: should a read block after
// all, closing it ends that read, so the test fails instead of hanging.
TEST_F(XmlTest, AFifoOrAFolderIsNoDocumentAndHoldsNoReader) {
  const std::filesystem::path sheets = root_.path() / "fifo-sheets";
  // A folder named like a document, for the second kind of thing that is not a regular file.
  std::filesystem::create_directories(sheets / "folder.xml");
  const std::filesystem::path fifo = sheets / "pipe.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing succeeds without a partner, while a
  // write-only non-blocking open would fail as long as nobody reads.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::ofstream(sheets / "sheet.xsl") << "<xsl:stylesheet version=\"1.0\" "
                                         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                         "<xsl:template match=\"/\"><out><xsl:copy-of select=\"document('pipe.xml')\"/>"
                                         "</out></xsl:template></xsl:stylesheet>";
  int openWriter = writer;
  // Runs `read` on a thread of its own and gives it 60 seconds. If it is still stuck then, the
  // test is marked as failed and the read is released, so the result can be collected either way.
  const auto within = [&openWriter, &fifo](std::function<Status()> read) {
    // The async policy is needed: a deferred call would not start until get(), and waiting on it
    // would never report ready.
    auto reading = std::async(std::launch::async, std::move(read));
    if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the read waited on the FIFO";
      // Ends the blocked read: the last writer goes (EOF), and a reader still waiting in its
      // open gets a writer that goes at once.
      if (openWriter >= 0) ::close(openWriter);
      // Marks the descriptor as closed, so neither a later call nor the end of the test closes it
      // a second time.
      openWriter = -1;
      while (reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // Fails at once if no reader has the FIFO open, which is fine: the loop tries again every
        // 100 milliseconds until the read has ended.
        const int briefWriter = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (briefWriter >= 0) ::close(briefWriter);
      }
    }
    return reading.get();
  };
  const Status fromFifo = within([&] { return Document().Load(fifo); });
  EXPECT_FALSE(fromFifo.ok());
  // The reason must name the file and say what is wrong with it, not just report a parse error on
  // empty input.
  EXPECT_NE(fromFifo.reason.find("pipe.xml: it is not a regular file"), std::string::npos) << fromFifo.reason;
  const Status fromFolder = within([&] { return Document().Load(sheets / "folder.xml"); });
  EXPECT_FALSE(fromFolder.ok());
  EXPECT_NE(fromFolder.reason.find("folder.xml"), std::string::npos) << fromFolder.reason;

  Document input;
  ASSERT_TRUE(input.LoadXml(std::string_view("<a/>")).ok());
  Document sheet;
  // The sheet is a regular file and loads normally; the FIFO comes into play only when Transform
  // evaluates document().
  ASSERT_TRUE(sheet.Load(sheets / "sheet.xsl").ok());
  Document output;
  // The sheet's document() of the FIFO reads nothing: the transform ends, with an empty result.
  if (within([&] { return input.Transform(sheet, &output); }).ok()) {
    // If the transform succeeds, the unreadable document has to count as empty. A transform that
    // fails is accepted too, as long as it comes back.
    EXPECT_EQ(Utf8(output.DocumentElement().Text()), "");
  }
  if (openWriter >= 0) ::close(openWriter);
}

}  // namespace
}  // namespace platform::xml
