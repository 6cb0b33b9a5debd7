// report.xml: each file's byte runs give its bytes back from the input, its
// digests are those the standard tools compute, names of any bytes read
// back exactly, the document is valid DFXML, and a report-only run lists
// the same streams and runs.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Carves prepared images, parses the report.xml of each run with libxml2 and checks it against the
// input, the carved files and outside tools. FileObjects turns the parsed tree into plain
// TFileObject values by way of Children, Property and NameOf; FromRuns then rebuilds a file from
// its byte runs, and DigestOf asks the system's own digest programs. The namespace is spelled out
// here and not taken from report/xml_text.h: if the two differ, NameOf no longer finds the exact
// bytes of a name, and the check of the image's name fails.
constexpr const char* OwnNamespace = "urn:quillfen:dfxml:1";

using TDocument = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Gives "" for a missing attribute as for an empty one. Without a Namespace it finds just
// attributes that have none, so "bytes" does not match quillfen:bytes. libxml2 hands out a copy
// that the caller must free, hence the std::string made before xmlFree.
std::string Property(const xmlNode* Node, const char* Name, const char* Namespace = nullptr) {
  xmlChar* value = Namespace != nullptr ? xmlGetNsProp(Node, BAD_CAST Name, BAD_CAST Namespace)
                                        : xmlGetNoNsProp(Node, BAD_CAST Name);
  if (value == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Looks at direct children and not deeper, which keeps the image_filename of source, input and
// stream apart. The name is compared without prefix or namespace, so quillfen's own elements are
// found by their local names. The nodes still belong to the document, which must outlive them.
std::vector<const xmlNode*> Children(const xmlNode* Node, const char* Name) {
  std::vector<const xmlNode*> found;
  for (const xmlNode* child = Node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST Name) == 0) found.push_back(child);
  }
  return found;
}

// A name as the report spells it: its quillfen:bytes where it has them,
// else its text.
std::string NameOf(const xmlNode* Node) {
  const std::string hex = Property(Node, "bytes", OwnNamespace);
  if (hex.empty()) {
    xmlChar* content = xmlNodeGetContent(Node);
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
  }
  std::string bytes;
  // Two digits make one byte: "e9" is read as 233 and stored as the byte 0xe9. A last digit
  // without a partner is left out.
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

// What md5sum, sha1sum or sha256sum prints for Path.
std::string DigestOf(const std::string& Kind, const std::string& Path) {
  // Kind comes from the type attribute of a hashdigest, so the report has to spell its types as
  // these programs are named: sha256 runs sha256sum.
  const ChildResult result = RunChild({"/usr/bin/" + Kind + "sum", Path});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return result.Out.substr(0, result.Out.find(' '));
}

struct TFileObject {
  std::string Filename;  // "" for none
  std::string Error;
  std::int64_t Size = 0;
  std::string Input;
  std::string State;
  // The attributes stay text, with "" for one that is absent, so runs of two reports can be
  // compared directly.
  std::vector<std::map<std::string, std::string>> Runs;
  std::map<std::string, std::string> Digests;
};

std::vector<TFileObject> FileObjects(const xmlNode* Root) {
  std::vector<TFileObject> objects;
  for (const xmlNode* node : Children(Root, "fileobject")) {
    TFileObject object;
    // A loop where one element is expected: with none, the field keeps its default, which is how a
    // file that was not written comes to have an empty Filename.
    for (const xmlNode* name : Children(node, "filename")) object.Filename = NameOf(name);
    for (const xmlNode* error : Children(node, "error")) object.Error = NameOf(error);
    for (const xmlNode* size : Children(node, "filesize")) object.Size = std::stoll(NameOf(size));
    for (const xmlNode* runs : Children(node, "byte_runs")) {
      for (const xmlNode* run : Children(runs, "byte_run")) {
        object.Runs.push_back({{"file_offset", Property(run, "file_offset")},
                               {"img_offset", Property(run, "img_offset")},
                               {"fill", Property(run, "fill")},
                               {"len", Property(run, "len")}});
      }
    }
    for (const xmlNode* digest : Children(node, "hashdigest")) object.Digests[Property(digest, "type")] = NameOf(digest);
    for (const xmlNode* stream : Children(node, "stream")) {
      object.State = Property(stream, "state");
      for (const xmlNode* input : Children(stream, "image_filename")) object.Input = NameOf(input);
    }
    objects.push_back(object);
  }
  return objects;
}

// The bytes Object's byte runs name in its input.
Bytes FromRuns(const TFileObject& Object) {
  const Bytes input = ReadFile(Object.Input);
  Bytes bytes;
  for (const auto& run : Object.Runs) {
    // The runs must follow each other in the order of the file, without gap or overlap: each
    // starts where the bytes gathered so far end.
    EXPECT_EQ(std::stoll(run.at("file_offset")), static_cast<std::int64_t>(bytes.size()));
    const std::int64_t length = std::stoll(run.at("len"));
    // A filled run stands for zeros that are not taken from the input. It has to be handled before
    // img_offset is read, since std::stoll throws on the "" of an absent attribute.
    if (run.at("fill") == "0") {
      bytes.insert(bytes.end(), static_cast<std::size_t>(length), 0);
      continue;
    }
    const std::int64_t offset = std::stoll(run.at("img_offset"));
    bytes.insert(bytes.end(), input.begin() + offset, input.begin() + offset + length);
  }
  return bytes;
}

class CarveDfxml : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file in three fragments out of order, a whole one, one cut short
    // and one of 120 KB, which a file-size limit of 100 KiB keeps out.
    const Bytes split = OggFile(21, {200, 1500, 1500, 1500, 1500, 600});
    // Rounded up to whole clusters of 512 bytes: 1025 bytes would give (1025 + 511) / 512 = 3.
    const std::int64_t clusters = (static_cast<std::int64_t>(split.size()) + 511) / 512;
    ClusterImage image(512, 600);
    // Each pair is a first cluster and a count: the file's first 5 clusters go to 40, the next 4
    // to 10, and the rest to 60, so its second fragment lies before its first.
    image.Store(split, {{40, 5}, {10, 4}, {60, clusters - 9}});
    Bytes data = image.Data();
    const Bytes whole = OggFile(31, {400, 400});
    const Bytes cut = OggFile(41, {300, 300, 300, 300});
    const Bytes large = OggFile(51, {60000, 60000});
    std::copy(whole.begin(), whole.end(), data.begin() + 100 * 512);
    // Just two clusters of the file are copied, so the stream breaks off there.
    std::copy(cut.begin(), cut.begin() + 1024, data.begin() + 120 * 512);
    std::copy(large.begin(), large.end(), data.begin() + 200 * 512);
    Split = split;
    WriteFile(Image, data);
    // The second input holds the same bytes as the whole file in the image, so a run over both
    // finds four streams in the first and one in the second.
    WriteFile(Second, whole);
  }

  ChildResult CarveLimited(const std::vector<std::string>& Options, const std::string& Out) {
    // The limit counts in KiB and binds the child alone, so SetUp can still write the larger
    // image. After the script, bash takes the program as $0 and the rest as "$@"; the quotes carry
    // the odd bytes of the image's name through unchanged, and exec makes the exit status that of
    // quillfen-carve.
    std::vector<std::string> command = {"/bin/bash", "-c", "ulimit -f 100; exec \"$0\" \"$@\"", QUILLFEN_CARVE};
    command.insert(command.end(), Options.begin(), Options.end());
    command.insert(command.end(), {Image, Second, Out});
    return RunChild(command);
  }

  TempFolder Work;
  // <, &, a control character and a byte that is no UTF-8.
  const std::string Image = Work / "in<&\x01\xe9.bin";
  const std::string Second = Work / "second.bin";
  Bytes Split;
};

TEST_F(CarveDfxml, ByteRunsGiveBackEachFileAndDigestsAreTheStandardTools) {
  const std::string out = Work / "out";
  const ChildResult result = CarveLimited({"--hash", "sha256,md5,sha1"}, out);
  ASSERT_EQ(result.ExitCode, 3) << result.Err;
  const TDocument document(xmlReadFile((out + "/report.xml").c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
  ASSERT_NE(document, nullptr) << "well-formed";
  const xmlNode* root = xmlDocGetRootElement(document.get());

  const std::vector<const xmlNode*> sources = Children(Children(root, "source").at(0), "image_filename");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(NameOf(sources[0]), Image) << "a name that XML cannot hold reads back from its bytes";
  EXPECT_EQ(NameOf(sources[1]), Second);

  const std::vector<TFileObject> objects = FileObjects(root);
  ASSERT_EQ(objects.size(), 5u);
  int rejoined = 0;
  int cut = 0;
  for (const TFileObject& object : objects) {
    SCOPED_TRACE(object.Filename);
    // The large file hit the limit: its entry carries the system's error and no digest, and there
    // is no file to compare, so the loop goes on.
    if (object.Filename.empty()) {
      EXPECT_EQ(object.Error, "File too large");
      EXPECT_TRUE(object.Digests.empty());
      continue;
    }
    const std::string file = out + "/" + object.Filename;
    EXPECT_TRUE(FromRuns(object) == ReadFile(file));
    EXPECT_EQ(object.Size, static_cast<std::int64_t>(ReadFile(file).size()));
    ASSERT_EQ(object.Digests.size(), 3u);
    for (const auto& [kind, hex] : object.Digests) EXPECT_EQ(hex, DigestOf(kind, file)) << kind;
    // Just the split file has three runs, one for each fragment, so the count must end at 1.
    rejoined += object.Runs.size() == 3;
    cut += object.State == "cut-end";
  }
  EXPECT_EQ(rejoined, 1);
  EXPECT_EQ(cut, 1);
  // Either of the first two entries may be the split file; the test does not fix their order.
  EXPECT_TRUE(ReadFile(out + "/" + objects[0].Filename) == Split || ReadFile(out + "/" + objects[1].Filename) == Split);

  const std::vector<const xmlNode*> inputs = Children(root, "input");
  ASSERT_EQ(inputs.size(), 2u);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(NameOf(Children(inputs[i], "image_filename").at(0)), i == 0 ? Image : Second);
    const std::vector<const xmlNode*> digests = Children(inputs[i], "hashdigest");
    ASSERT_EQ(digests.size(), 3u);
    for (const xmlNode* digest : digests) {
      EXPECT_EQ(NameOf(digest), DigestOf(Property(digest, "type"), i == 0 ? Image : Second));
    }
  }
  // Comes last, so that without xmllint the checks above have still run and just the one against
  // the schema is left out.
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed ('make setup' installs it)";
  const ChildResult check = RunChild({"/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                                      std::string(QUILLFEN_FIXTURES_DIR) + "/dfxml/dfxml.xsd", out + "/report.xml"});
  EXPECT_EQ(check.ExitCode, 0) << check.Err;
}

TEST_F(CarveDfxml, AReportOnlyRunListsTheSameStreamsAndRuns) {
  const ChildResult full = CarveLimited({}, Work / "full");
  ASSERT_EQ(full.ExitCode, 3) << full.Err;
  const ChildResult dry = CarveLimited({"--dry-run"}, Work / "dry");
  // A dry run writes no stream, so the large file never meets the limit and the status is 0, where
  // the full run gives 3.
  ASSERT_EQ(dry.ExitCode, 0) << dry.Err;
  EXPECT_EQ(NamesIn(Work / "dry"), (std::vector<std::string>{"report.jsonl", "report.xml"}));

  const TDocument fullXml(xmlReadFile((Work / "full/report.xml").c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
  const TDocument dryXml(xmlReadFile((Work / "dry/report.xml").c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
  ASSERT_TRUE(fullXml && dryXml);
  const std::vector<TFileObject> written = FileObjects(xmlDocGetRootElement(fullXml.get()));
  const std::vector<TFileObject> listed = FileObjects(xmlDocGetRootElement(dryXml.get()));
  // The file that failed still has an entry in the full report, so both lists have the same length
  // and can be compared by index.
  ASSERT_EQ(listed.size(), written.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].Size, written[i].Size) << i;
    EXPECT_FALSE(listed[i].Filename.empty()) << i;
    // The one left out of the full run was not described before its file failed.
    if (written[i].Filename.empty()) continue;
    EXPECT_EQ(listed[i].Runs, written[i].Runs) << i;
    EXPECT_EQ(listed[i].Filename, written[i].Filename) << i;
  }
  const std::vector<nlohmann::json> records = ReportRecords(Work / "dry/report.jsonl");
  EXPECT_EQ(records.front()["dry_run"], true);
  EXPECT_EQ(records.back()["record"], "end");
}

// A file whose middle run is lost comes out in two parts; the later one's
// logical stream names the earlier part's file and the pages lost, in a
// report that is still valid DFXML.
TEST(CarveDfxmlParts, TheLaterPartOfAFileNamesTheEarlierOne) {
  TempFolder work;
  ClusterImage image(512, 60);
  StorePartedFile(image, 23, {2, 20, 40});
  WriteFile(work / "image.bin", image.Data());
  // A dry run is enough, as just the report is read; 1.ogg below is the name the earlier part
  // would get.
  const ChildResult run = Carve({"-n", work / "image.bin", work / "out"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string report = work / "out/report.xml";
  const TDocument xml(xmlReadFile(report.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
  ASSERT_TRUE(xml);
  std::vector<std::map<std::string, std::string>> links;
  for (const xmlNode* object : Children(xmlDocGetRootElement(xml.get()), "fileobject")) {
    for (const xmlNode* stream : Children(object, "stream")) {
      for (const xmlNode* logical : Children(stream, "logical_stream")) {
        for (const xmlNode* continues : Children(logical, "continues")) {
          links.push_back({{"number", Property(continues, "number")},
                           {"file", Property(continues, "file")},
                           {"first_lost_page", Property(continues, "first_lost_page")},
                           {"last_lost_page", Property(continues, "last_lost_page")}});
        }
      }
    }
  }
  // One link in the whole report: the earlier part must carry none. The page numbers include both
  // ends, so pages 3, 4, 5 and 6 are lost.
  const std::vector<std::map<std::string, std::string>> expected = {
      {{"number", "1"}, {"file", "1.ogg"}, {"first_lost_page", "3"}, {"last_lost_page", "6"}}};
  EXPECT_EQ(links, expected);
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint is not installed ('make setup' installs it)";
  const ChildResult check = RunChild({"/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                                      std::string(QUILLFEN_FIXTURES_DIR) + "/dfxml/dfxml.xsd", report});
  EXPECT_EQ(check.ExitCode, 0) << check.Err;
}

TEST_F(CarveDfxml, AnInputReadOncePipedInGetsItsDigestsToo) {
  const std::string out = Work / "piped";
  const ChildResult result =
      RunChild({"/bin/bash", "-c", "exec \"$0\" -q --hash sha256 - \"$1\" < \"$2\"", QUILLFEN_CARVE, out, Image});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<nlohmann::json> records = ReportRecords(out + "/report.jsonl");
  ASSERT_GE(records.size(), 3u);
  // The record before the last one, which is the end record; the digest in it must cover the whole
  // input, not just the streams found.
  const nlohmann::json& input = records[records.size() - 2];
  EXPECT_EQ(input["record"], "input");
  EXPECT_EQ(input["hashes"]["sha256"], DigestOf("sha256", Image));
}

}  // namespace
}  // namespace quillfen::test
