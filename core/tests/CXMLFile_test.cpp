/*
 * Writes an update log with CXMLFile, then reads it back twice: with Python's parser, so that a
 * mistake shared by writer and reader cannot hide, and with CXMLFile itself. Writing builds a
 * document in memory that reaches the disk only in SaveDocumentToFile; reading begins with
 * GetRootNode, which loads the file. The other tests cover searching, failures and entity
 * references. Results come back through output arguments, which a failed call leaves alone.
 */
#include "Mendrake/CXMLFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/error/hresult.h"
#include "testing/peer_process.h"
#include "testing/stand_in_root.h"

namespace {

using namespace Korvo::Ostrand::Interfaces::Mendrake;
using platform::xml::Node;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string Text(const CTString& text) { return static_cast<std::u16string>(text); }

class XmlFileTest : public ::testing::Test {
 protected:

  // Writes a small update-history log through the writer side and returns its path.
  std::string WriteHistory() {
    const std::string path = m_folder.File("FirmwareUpdateLog.xml");
    CXMLFile file(path.c_str());
    Node root;
    EXPECT_EQ(file.CreateRootNode(u"FirmwareUpdateLog", u"FirmwareUpdateLog.xsd", &root), S_OK);
    Node update;
    EXPECT_EQ(file.CreateAttributeNode(u"Update", u"Id", u"7", root, &update), S_OK);
    // The third field of SYSTEMTIME is the day of the week and the fourth the day, so this is
    // Wednesday, 1 May 2024, not the third.
    const SYSTEMTIME when{2024, 5, 3, 1, 12, 34, 56, 0};
    // Each entry becomes a child element of update. VT_EMPTY still makes the element but drops its
    // value, which is why Python prints None for Nothing.
    EXPECT_EQ(file.CreateNodes({XML_NAME_VALUE(u"Model", u"KM7360", VT_BSTR),
                                XML_NAME_VALUE(u"Result", u"3", VT_UI2), XML_NAME_VALUE(u"Time", &when),
                                XML_NAME_VALUE(u"Nothing", u"ignored", VT_EMPTY)},
                               update),
              S_OK);
    // The text holds markup characters, so it must be escaped when saved and come back unchanged.
    // Null means the caller does not want the new node.
    EXPECT_EQ(file.CreateTextNode(u"Note", u"R&D <test> build", update, nullptr), S_OK);
    Node second;
    EXPECT_EQ(file.CreateAttributeNode(u"Update", u"Id", u"8", root, &second), S_OK);
    EXPECT_EQ(file.SaveDocumentToFile(), S_OK);
    return path;
  }

  korvo::testing::ScopedTempFolder m_folder;
};

TEST_F(XmlFileTest, AWrittenLogIsReadBackByAnIndependentReader) {
  const std::string path = WriteHistory();
  const std::string saved = ReadAll(path);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << saved;
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "u = root.find('Update')\n"
      "print(root.tag, root.get('{http://www.w3.org/2001/XMLSchema-instance}noNamespaceSchemaLocation'))\n"
      "print(u.get('Id'), u.find('Model').text, u.find('Result').text, u.find('Time').text)\n"
      "print(u.find('Nothing').text, u.find('Note').text, len(root.findall('Update')))\n";
  const korvo::testing::ProgramResult result = korvo::testing::RunProgram({"python3", "-c", script, path});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output,
            "FirmwareUpdateLog FirmwareUpdateLog.xsd\n"
            "7 KM7360 3 2024-05-01T12:34:56Z\n"
            "None R&D <test> build 2\n");
}

TEST_F(XmlFileTest, TheReaderWalksTheRootsChildren) {
  CXMLFile file(WriteHistory().c_str());
  // Nothing is loaded yet; -1 tells that apart from a root without children.
  EXPECT_EQ(file.GetNodesCount(), -1);
  Node root;
  ASSERT_EQ(file.GetRootNode(&root), S_OK);
  EXPECT_EQ(root.Name(), u"FirmwareUpdateLog");
  EXPECT_EQ(file.GetNodesCount(), 2);

  Node update;
  EXPECT_TRUE(file.IsNthNodeAnElementWithName(0, u"Update", &update, nullptr));
  // Names are compared with regard to case, and an index past the last child is simply false. Both
  // outputs may be null.
  EXPECT_FALSE(file.IsNthNodeAnElementWithName(0, u"update", nullptr, nullptr));
  EXPECT_FALSE(file.IsNthNodeAnElementWithName(5, u"Update", nullptr, nullptr));

  CXMLNodeList fields;
  long count = 0;
  ASSERT_EQ(file.GetChildNodesOfNode(update, &fields, &count), S_OK);
  // Four children come from CreateNodes, the empty one included, and the fifth is Note.
  EXPECT_EQ(count, 5);
  Node model;
  // With a list given, the index counts in that list instead of among the root's children.
  ASSERT_TRUE(file.IsNthNodeAnElementWithName(0, u"Model", &model, &fields));
  CTString text;
  EXPECT_EQ(file.GetTextForNode(model, &text), S_OK);
  EXPECT_EQ(Text(text), u"KM7360");
  Node time;
  ASSERT_TRUE(file.IsNthNodeAnElementWithName(2, u"Time", &time, &fields));
  ASSERT_TRUE(time.GetDateTime().has_value());
  EXPECT_EQ(*time.GetDateTime(), (platform::xml::DateTime{2024, 5, 1, 12, 34, 56, 0}));

  CTString id(u"unchanged");
  EXPECT_EQ(file.GetAttributeForNode(update, u"Id", &id), S_OK);
  EXPECT_EQ(Text(id), u"7");
  CTString absent(u"unchanged");
  // A missing attribute is an error and the caller's text keeps its old value, so a default set
  // beforehand survives.
  EXPECT_EQ(file.GetAttributeForNode(update, u"Missing", &absent), kFail);
  EXPECT_EQ(Text(absent), u"unchanged");
  EXPECT_EQ(file.GetAttributeForNode(Node(), u"Id", &absent), kFail);
  EXPECT_EQ(file.GetTextForNode(Node(), &absent), kFail);
  EXPECT_EQ(file.GetChildNodesOfNode(Node(), &fields, &count), kFail);
}

TEST_F(XmlFileTest, FindingByAttributeGoesOnFromTheListsPosition) {
  CXMLFile file(WriteHistory().c_str());
  Node root;
  ASSERT_EQ(file.GetRootNode(&root), S_OK);
  CXMLNodeList updates;
  ASSERT_EQ(file.GetChildNodesOfNode(root, &updates, nullptr), S_OK);

  Node found;
  // The search starts at the list's current position and leaves it behind the match, so repeated
  // calls can find one match after another.
  EXPECT_EQ(file.FindNodeWithAttributeValue(&updates, u"Id", u"8", &found), S_OK);
  ASSERT_FALSE(found.IsNull());
  EXPECT_EQ(updates.Item(1), found);
  // Nothing after it matches "7" any more.
  EXPECT_EQ(file.FindNodeWithAttributeValue(&updates, u"Id", u"7", &found), S_OK);
  EXPECT_TRUE(found.IsNull());
  // Going back to the start makes the first Update, already passed, reachable again.
  updates.Reset();
  EXPECT_EQ(file.FindNodeWithAttributeValue(&updates, u"Id", u"7", &found), S_OK);
  EXPECT_EQ(updates.Item(0), found);

  EXPECT_EQ(file.FindNodeWithAttributeValue(nullptr, u"Id", u"7", &found), kFail);
  EXPECT_EQ(file.FindNodeWithAttributeValue(&updates, u"", u"7", &found), kFail);
  EXPECT_EQ(file.FindNodeWithAttributeValue(&updates, u"Id", u"7", nullptr), kFail);
}

TEST_F(XmlFileTest, FailuresChangeNothing) {
  CXMLFile empty(m_folder.File("never.xml").c_str());
  Node root;
  EXPECT_EQ(empty.CreateRootNode(u"", &root), kFail);
  EXPECT_TRUE(root.IsNull());
  // With nothing to add, the null parent does not matter.
  EXPECT_EQ(empty.CreateNodes({}, Node()), S_OK);
  EXPECT_EQ(empty.CreateTextNode(u"Orphan", u"x", Node(), nullptr), kFail);  // no document yet
  EXPECT_EQ(empty.SaveDocumentToFile(), kFail);
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("never.xml")));
  EXPECT_EQ(empty.GetRootNode(&root), kFail);  // no file
  EXPECT_EQ(empty.GetNodesCount(), -1);

  // The temporary stream closes the file at the end of the statement. Update is never closed, so
  // the text is not well-formed and loading must fail without setting root.
  std::ofstream(m_folder.File("broken.xml")) << "<Log><Update></Log>";
  CXMLFile broken(m_folder.File("broken.xml").c_str());
  EXPECT_EQ(broken.GetRootNode(&root), kFail);
  EXPECT_TRUE(root.IsNull());

  CXMLFile lost(m_folder.File("missing-folder/log.xml").c_str());
  // Building the document does not touch the disk, so the missing folder shows only when saving,
  // which does not create it.
  ASSERT_EQ(lost.CreateRootNode(u"Log", &root), S_OK);
  EXPECT_TRUE(FAILED(lost.SaveDocumentToFile()));
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("missing-folder")));
}

// Every node below `node`, counted through the reader's own child lists; gives up past `limit`
// so a walk that would never end fails instead of exhausting the stack.
long CountBelow(CXMLFile& file, const Node& node, long limit, int depth = 0) {
  CXMLNodeList list;
  long count = 0;
  // Past depth 64 the result is limit + 1, which pushes each caller's total over the limit and
  // ends its loop. A node whose children cannot be listed counts as having none.
  if (depth > 64 || FAILED(file.GetChildNodesOfNode(node, &list, &count))) return depth > 64 ? limit + 1 : 0;
  long total = count;
  for (Node child = list.NextNode(); child && total <= limit; child = list.NextNode()) {
    total += CountBelow(file, child, limit, depth + 1);
  }
  return total;
}

TEST_F(XmlFileTest, AWalkThroughEntityReferencesEnds) {
  const std::string path = m_folder.File("entities.xml");
  // The entities are nested: b stands for a reference to a, and a for "x".
  std::ofstream(path) << R"(<!DOCTYPE r [<!ENTITY a "x"><!ENTITY b "&a;">]><r>&b;</r>)";
  CXMLFile file(path.c_str());
  Node root;
  ASSERT_EQ(file.GetRootNode(&root), S_OK);
  // r holds the reference to b, whose content is the reference to a, whose content is "x".
  EXPECT_EQ(CountBelow(file, root, 1000), 3);
  CTString text;
  ASSERT_EQ(file.GetTextForNode(root, &text), S_OK);
  // The text of the root is the fully expanded content, not the reference.
  EXPECT_EQ(Text(text), u"x");
}

}  // namespace
