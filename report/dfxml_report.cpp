/*
 * Turns the facts of a run into the XML of its report: free functions build each element as text,
 * and TDfxmlReport puts the elements in document order and hands them to a TReportFile. The
 * constructor gives the head and AddStream passes on its fileobject at once, while the records of
 * inputs gather in HeldInputs until Commit. CarryOver feeds the same two places from an earlier
 * report, whose elements IndexEarlier finds by comparing lines. Indentation and line breaks made
 * here are therefore read back by a later run, and the two sides must change together.
 */
#include "report/dfxml_report.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "carving/format/codec_headers.h"
#include "carving/platform/path_text.h"
#include "carving/platform/run_environment.h"
#include "carving/platform/system_errors.h"
#include "report/stream_state.h"
#include "report/xml_text.h"

namespace quillfen::report {
namespace {

constexpr const char* DfxmlNamespace = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr const char* DublinCoreNamespace = "http://purl.org/dc/elements/1.1/";

// An attribute: ` Name="Value"`, Value being text XML can hold.
std::string Attribute(std::string_view Name, std::string_view Value) {
  return " " + std::string(Name) + "=\"" + Escaped(Value) + "\"";
}

// An unsigned 32-bit value widens to this overload, so 4294967295 is printed as such and not as
// -1.
std::string Attribute(std::string_view Name, std::int64_t Value) {
  return " " + std::string(Name) + "=\"" + std::to_string(Value) + "\"";
}

// The prefix is bound on the root element by the constructor, so the name made here resolves
// anywhere in the document.
std::string Own(std::string_view Name) { return std::string(OwnPrefix) + ":" + std::string(Name); }

std::string Number(double Value) {
  char text[32];
  // Without a precision, to_chars gives the shortest digits that read back as the same double,
  // whatever the locale: 2.5 is "2.5". That takes at most 24 characters, so the buffer cannot run
  // out. No terminating null is written, hence the string is made up to result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, Value);
  return std::string(text, result.ptr);
}

std::string Compiler() {
#if defined(__clang__)
  // Clang defines __GNUC__ too, so it has to be asked for first.
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "";
#endif
}

// "OpenSSL 3.0.15 3 Sep 2024" as its name and its version.
std::string LibraryElement(const std::string& Library) {
  const std::size_t space = Library.find(' ');
  const std::string name = space == std::string::npos ? Library : Library.substr(0, space);
  const std::string version = space == std::string::npos ? "" : Library.substr(space + 1);
  // An attribute has no fallback for bytes XML cannot hold, as TextElement has, so such a name or
  // version is left empty to keep the document well-formed.
  const std::string printable = IsXmlText(version) ? version : "";
  return "<library" + Attribute("name", IsXmlText(name) ? name : "") + Attribute("version", printable) + "/>";
}

std::string Joined(const std::vector<std::string>& Words) {
  std::string text;
  for (const std::string& word : Words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The element comes without a last line break, which TReportFile::Add puts after it.
std::string CreatorXml(const TCreatorFacts& Creator) {
  const platform::TRunEnvironment machine = platform::RunEnvironment();
  std::string xml = "  <creator>\n";
  xml += "    " + TextElement("program", Creator.Program) + "\n";
  xml += "    " + TextElement("version", Creator.Version) + "\n";
  xml += "    <build_environment>\n";
  if (!Compiler().empty()) xml += "      " + TextElement("compiler", Compiler()) + "\n";
  if (const std::string library = platform::DigestLibrary(); !library.empty()) {
    xml += "      " + LibraryElement(library) + "\n";
  }
  xml += "    </build_environment>\n";
  xml += "    <execution_environment>\n";
  const std::pair<const char*, const std::string*> fields[] = {
      {"os_sysname", &machine.SystemName}, {"os_release", &machine.Release}, {"os_version", &machine.Version},
      {"host", &machine.Host},             {"arch", &machine.Architecture}, {"uid", &machine.UserId},
      {"username", &machine.UserName}};
  for (const auto& [name, value] : fields) {
    // A fact the platform gives as "" is left out rather than written as an empty element.
    if (!value->empty()) xml += "      " + TextElement(name, *value) + "\n";
  }
  xml += "      " + TextElement("command_line", Joined(Creator.CommandLine)) + "\n";
  xml += "      " + TextElement("start_time", IsoTime(Creator.Started)) + "\n";
  xml += "    </execution_environment>\n";
  xml += "  </creator>";
  return xml;
}

std::string SourceXml(const std::vector<std::string>& Sources) {
  std::string xml = "  <source>\n";
  for (const std::string& source : Sources) {
    std::error_code error;
    const std::filesystem::path path = PathFromText(source);
    std::string size;
    // The overloads with an error code do not throw, so an input that is missing or is a device is
    // still listed, just without a size.
    if (std::filesystem::is_regular_file(path, error)) {
      const std::uintmax_t bytes = std::filesystem::file_size(path, error);
      if (!error) size = Attribute(Own("size"), static_cast<std::int64_t>(bytes));
    }
    xml += "    " + TextElement("image_filename", source, size) + "\n";
  }
  xml += "  </source>";
  return xml;
}

// With no default, a compiler that warns about unhandled enumerators points here when a rule is
// added. The empty name of jrNone is not written, since ByteRunsXml leaves out the attribute for
// it.
const char* RuleName(TJoinRule Rule) {
  switch (Rule) {
    case jrChecksum:
      return "checksum";
    case jrZeros:
      return "zeros";
    case jrBoundary:
      return "boundary";
    case jrNone:
      break;
  }
  return "";
}

// A stream found inside compressed data (Unpacked) lies in the innermost
// container's unpacked bytes, not in the image: its run tells its offset
// there.
std::string ByteRunsXml(const TStreamPieces& Pieces, bool Unpacked) {
  std::string xml = "    <byte_runs>\n";
  // The pieces follow one another in the file without gaps, so each begins where the sizes before
  // it add up to: pieces of 4096 and 512 bytes get file_offset 0 and 4096.
  std::int64_t fileOffset = 0;
  const std::string offset = Unpacked ? Own("unpacked_offset") : "img_offset";
  for (const TStreamPiece& piece : Pieces) {
    xml += "      <byte_run" + Attribute("file_offset", fileOffset);
    // A run of zeros was not taken from anywhere, so it tells its fill in place of an offset.
    xml += piece.IsZeroRun() ? Attribute("fill", "0") : Attribute(offset, piece.Start);
    xml += Attribute("len", piece.Size);
    if (piece.JoinedBy != jrNone) xml += Attribute(Own("joined"), RuleName(piece.JoinedBy));
    xml += "/>\n";
    fileOffset += piece.Size;
  }
  return xml + "    </byte_runs>\n";
}

// Gives whole lines with their line breaks, and "" for no digests, so callers add the result
// without a test.
std::string DigestsXml(const platform::TDigests& Digests, std::string_view Indent) {
  std::string xml;
  for (const platform::TDigest& digest : Digests) {
    xml += std::string(Indent) + TextElement("hashdigest", digest.Hex, Attribute("type", platform::DigestName(digest.Kind))) +
           "\n";
  }
  return xml;
}

// The earlier part that Logical continues, where Continues names one for it.
std::string ContinuesXml(const std::optional<TEarlierPart>& Continues, std::uint32_t Serial) {
  if (!Continues) return "";
  for (const TPagesLost& lost : Continues->Lost) {
    // The earlier part may have lost pages in several logical streams; the first entry with this
    // serial is the one told.
    if (lost.Serial != Serial) continue;
    std::string xml = "        <" + Own("continues") + Attribute("number", Continues->Number) +
                      Attribute("file", Continues->FileName);
    // A range whose To is below From holds no page. From 7 and To 9 are told as first 7 and last
    // 9; with From 7 and To 6 the element is written without either.
    if (lost.To >= lost.From) {
      xml += Attribute("first_lost_page", lost.From) + Attribute("last_lost_page", lost.To);
    }
    return xml + "/>\n";
  }
  return "";
}

std::string LogicalStreamXml(const TLogicalStream& Logical, const std::optional<TEarlierPart>& Continues) {
  std::string xml = "      <" + Own("logical_stream") + Attribute("serial", Logical.Serial) +
                    Attribute("codec", CodecName(Logical.Header.Codec));
  if (const std::optional<double> duration = Logical.Duration()) xml += Attribute("duration", Number(*duration));
  if (Logical.Header.Codec == cdUnknown) {
    // The codec has no name to tell, so the first HeadSize bytes of Head are given in hexadecimal
    // instead.
    xml += Attribute("head", HexBytes({reinterpret_cast<const char*>(Logical.Head.data()), Logical.HeadSize}));
  }
  xml += Attribute("first_page_sequence", Logical.FirstSequence) +
         Attribute("last_page_sequence", Logical.LastSequence);
  const std::string continues = ContinuesXml(Continues, Logical.Serial);
  // Without a continues element inside, the tag closes itself; otherwise it is left open for that
  // one child.
  if (continues.empty()) return xml + "/>\n";
  return xml + ">\n" + continues + "      </" + Own("logical_stream") + ">\n";
}

const char* DamageName(TDamageKind Kind) {
  switch (Kind) {
    case dkChecksum:
      return "checksum";
    case dkMissingPages:
      return "missing-pages";
    case dkNotPages:
      break;
  }
  // dkNotPages is answered here, after the switch, so that every path returns a name.
  return "not-pages";
}

// One damaged span: its kind, the logical stream and pages concerned, and
// its bytes in the file and, where they lie in the input, there.
std::string DamagedXml(const TStreamContent& Content, const TDamagedSpan& Span) {
  std::string xml = "      <" + Own("damaged") + Attribute("damage", DamageName(Span.Kind)) +
                    Attribute("serial", Span.Serial) + Attribute("first_page_sequence", Span.FirstSequence) +
                    Attribute("last_page_sequence", Span.LastSequence) + Attribute("file_offset", Span.Start) +
                    Attribute("len", Span.End - Span.Start);
  // A negative offset means that the span's first byte has no place in the input. Only that byte
  // is looked up, so the span need not lie in one stretch there.
  const std::int64_t first = Content.InputOffset(Span.Start);
  if (first >= 0) xml += Attribute("img_offset", first);
  return xml + "/>\n";
}

// One container around a stream found inside compressed data, outermost
// first, as report.jsonl's "inside" tells it.
std::string InsideXml(const TContainerStep& Step) {
  std::string xml = "      <" + Own("inside") + Attribute("offset", Step.Offset) +
                    Attribute("format", ContainerFormatName(Step.Format)) +
                    Attribute("method", UnpackMethodName(Step.Method));
  if (Step.Entry.empty()) return xml + "/>\n";
  // The entry's name is an element and not an attribute because TextElement can also carry bytes
  // that XML cannot hold.
  return xml + ">" + TextElement(Own("entry"), Step.Entry) + "</" + Own("inside") + ">\n";
}

// The input's name is written even without Content, as the first and only image_filename of the
// fileobject; IndexEarlier files the element under it.
std::string StreamXml(const TFileObjectFacts& Facts) {
  std::string xml = "    <" + Own("stream") + Attribute("number", Facts.Number) + Attribute("start", Facts.Start) +
                    Attribute("written", Facts.Written ? "true" : "false");
  if (Facts.Content != nullptr) xml += Attribute("state", StreamState(*Facts.Content));
  xml += ">\n      " + TextElement("image_filename", Facts.Input) + "\n";
  if (Facts.Content != nullptr) {
    for (const TLogicalStream& logical : Facts.Content->Streams) {
      xml += LogicalStreamXml(logical, Facts.Content->Continues);
    }
    for (const TDamagedSpan& span : Facts.Content->Damaged) xml += DamagedXml(*Facts.Content, span);
    for (const TContainerStep& step : Facts.Content->Inside) xml += InsideXml(step);
  }
  return xml + "    </" + Own("stream") + ">\n";
}

std::string InputXml(const TInputFacts& Facts) {
  // An attribute directly after the name gives the opening line the space that IndexEarlier
  // expects there.
  std::string xml = "  <" + Own("input") + Attribute("outcome", Facts.Outcome);
  if (Facts.Size >= 0) xml += Attribute("size", Facts.Size);
  if (!Facts.Modified.empty()) xml += Attribute("modified", Facts.Modified);
  xml += Attribute("searched", Facts.Searched) + Attribute("found", Facts.Found) + Attribute("written", Facts.Written) +
         Attribute("incomplete", Facts.Incomplete) + Attribute("not_written", Facts.NotWritten) +
         Attribute("exit_status", Facts.ExitCode) + ">\n";
  // This must stay the first image_filename of the record and on a line of its own, being the key
  // by which a later run finds it.
  xml += "    " + TextElement("image_filename", Facts.Input) + "\n";
  xml += DigestsXml(Facts.Digests, "    ");
  for (const TUnreadableArea& area : Facts.UnreadableAreas) {
    xml += "    <" + Own("unreadable_area") + Attribute("start", area.Start) + Attribute("length", area.Length) +
           Attribute("error", platform::SystemErrorText(area.SystemCode)) + "/>\n";
  }
  if (!Facts.Message.empty()) xml += "    " + TextElement(Own("message"), Facts.Message) + "\n";
  return xml + "  </" + Own("input") + ">";
}

// Truth values are spelt out as words, since a bool passed as it is would convert to the integer
// overload and print 1 or 0.
std::string EndXml(const TEndFacts& Facts) {
  return "  <" + Own("end") + Attribute("ended", IsoTime(Facts.Ended)) +
         Attribute("interrupted", Facts.Interrupted ? "true" : "false") + Attribute("inputs", Facts.Inputs) +
         Attribute("found", Facts.Found) + Attribute("written", Facts.Written) +
         Attribute("incomplete", Facts.Incomplete) + Attribute("not_written", Facts.NotWritten) +
         Attribute("bytes", Facts.Bytes) + Attribute("unreadable_areas", Facts.UnreadableAreas) +
         Attribute("unreadable_bytes", Facts.UnreadableBytes) + Attribute("exit_status", Facts.ExitCode) + "/>";
}

}  // namespace

std::string FileObjectXml(const TFileObjectFacts& Facts) {
  // This line and the closing one are compared whole by IndexEarlier, so neither may gain an
  // attribute or other indentation.
  std::string xml = "  <fileobject>\n";
  if (Facts.Written || Facts.Listed) xml += "    " + TextElement("filename", Facts.File) + "\n";
  if (!Facts.Reason.empty()) xml += "    " + TextElement("error", Facts.Reason) + "\n";
  xml += "    <filesize>" + std::to_string(Facts.Size) + "</filesize>\n";
  if (Facts.Content != nullptr) {
    // A stream with any container around it has offsets in unpacked bytes, which ByteRunsXml must
    // name differently.
    xml += ByteRunsXml(Facts.Content->Pieces, !Facts.Content->Inside.empty());
    xml += DigestsXml(Facts.Content->Digests, "    ");
  }
  xml += StreamXml(Facts);
  return xml + "  </fileobject>";
}

TDfxmlReport::TDfxmlReport(const std::string& FileName, const TCreatorFacts& Creator,
                           const std::vector<std::string>& Sources)
    : File(FileName) {
  File.Add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  // Elements carried over from an earlier report are copied as bytes and rely on these same
  // prefixes being bound here.
  File.Add("<dfxml" + Attribute("xmlns", DfxmlNamespace) + Attribute("xmlns:dc", DublinCoreNamespace) +
           Attribute("xmlns:" + std::string(OwnPrefix), OwnNamespace) + Attribute("version", "2.0.0") + ">");
  File.Add("  <metadata>\n    <dc:type>Carve</dc:type>\n  </metadata>");
  File.Add(CreatorXml(Creator));
  File.Add(SourceXml(Sources));
}

// Goes through the earlier report line by line and notes the byte range of each fileobject and
// input record under its input, without keeping the text. If the file cannot be opened, the loop
// does not run and nothing is found.
void TDfxmlReport::IndexEarlier(const std::string& EarlierFileName) {
  EarlierName = EarlierFileName;
  // Binary mode keeps line breaks untranslated, so that the lengths added up below are true file
  // positions.
  Earlier.open(PathFromText(EarlierFileName), std::ios::binary);
  // Every element is on lines of its own, each top-level one indented by
  // two spaces, since no text holds a line break unescaped; the first
  // image_filename inside a fileobject or an input's record names its input.
  const std::string inputBegins = "  <" + Own("input") + " ";
  const std::string inputEnds = "  </" + Own("input") + ">";
  enum { ebNone, ebFileObject, ebInput } in = ebNone;
  std::int64_t at = 0;
  std::int64_t from = 0;
  std::string input;
  for (std::string line; std::getline(Earlier, line);) {
    const std::int64_t lineStart = at;
    // The 1 is the line break that getline removed: "  <fileobject>" has 14 characters, so at the
    // start of a file the next line would begin at 15.
    at += static_cast<std::int64_t>(line.size()) + 1;
    if (in == ebNone && (line == "  <fileobject>" || line.compare(0, inputBegins.size(), inputBegins) == 0)) {
      in = line == "  <fileobject>" ? ebFileObject : ebInput;
      from = lineStart;
      input.clear();
    }
    const std::size_t text = line.find_first_not_of(' ');
    // 15 is the length of "<image_filename". The comparison stops before the '>' because
    // TextElement may put an attribute there. Those in the source element are passed over, as no
    // element is open then.
    if (in != ebNone && input.empty() && text != std::string::npos && line.compare(text, 15, "<image_filename") == 0) {
      // Kept as written, still escaped, to be matched against an element made anew by TextElement.
      input = line.substr(text);
    }
    if ((in == ebFileObject && line == "  </fileobject>") || (in == ebInput && line == inputEnds)) {
      // Noted only at the closing line, so an element that breaks off at the end of the file is
      // not carried over.
      TEarlierElements& elements = EarlierInputs[input];
      if (in == ebFileObject) {
        elements.FileObjects.emplace_back(from, at);
      } else {
        elements.Input = {from, at};
      }
      in = ebNone;
    }
  }
  // Reading to the end left the stream in a failed state.
  Earlier.clear();
}

std::string TDfxmlReport::EarlierBytes(std::int64_t From, std::int64_t To) {
  std::string bytes(static_cast<std::size_t>(To - From), '\0');
  // A read that came up short leaves the stream failed, and the seek would then do nothing.
  Earlier.clear();
  Earlier.seekg(From);
  Earlier.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Where fewer bytes came than asked for, the padding is cut off. That happens when the file's
  // last line has no line break, since IndexEarlier counts one for it.
  bytes.resize(static_cast<std::size_t>(Earlier.gcount()));
  return bytes;
}

void TDfxmlReport::CarryOver(const std::string& EarlierFileName, const std::string& Input) {
  if (EarlierName != EarlierFileName) IndexEarlier(EarlierFileName);
  // Both sides are made by TextElement, so names with escaped or unholdable characters match
  // without being decoded.
  const auto elements = EarlierInputs.find(TextElement("image_filename", Input));
  if (elements == EarlierInputs.end()) return;
  for (const auto& [from, to] : elements->second.FileObjects) {
    std::string lines = EarlierBytes(from, to);
    // Add puts a line break after what it is given, so the element's own is taken off.
    if (!lines.empty() && lines.back() == '\n') lines.pop_back();
    File.Add(lines);
  }
  const auto [from, to] = elements->second.Input;
  // An input without a record keeps the range 0 to 0 and adds nothing. The range takes in the
  // closing line break, as AddInput's records have one.
  if (to > from) HeldInputs += EarlierBytes(from, to);
}

void TDfxmlReport::AddStream(const TFileObjectFacts& Facts) { File.Add(FileObjectXml(Facts)); }

void TDfxmlReport::AddInput(const TInputFacts& Facts) {
  HeldInputs += InputXml(Facts);
  HeldInputs += '\n';
}

int TDfxmlReport::SetAside(std::int64_t Bytes) {
  // The end and the document's close.
  constexpr std::int64_t Last = 1024;
  // What is held has not been added to File, which therefore does not count it: 2000 bytes asked
  // for with 500 held come to 3524.
  return File.SetAside(Bytes + static_cast<std::int64_t>(HeldInputs.size()) + Last);
}

void TDfxmlReport::Commit(const TEndFacts& Facts) {
  if (File.Committed()) return;
  // The earlier report is replaced, which Windows refuses while it is open.
  Earlier.close();
  // The last record's line break goes because Add brings its own, and with nothing held Add is not
  // called, as it would write a blank line.
  if (!HeldInputs.empty()) HeldInputs.pop_back();
  if (!HeldInputs.empty()) File.Add(HeldInputs);
  HeldInputs.clear();
  File.Add(EndXml(Facts));
  File.Add("</dfxml>");
  // Failed writes during the run surface here, since Add only keeps them.
  File.Commit();
}

}  // namespace quillfen::report
