// Text in XML 1.0, as report.xml writes it. Any name a file system gives
// comes out as a well-formed document that gives the name back exactly:
// text that XML can hold is written escaped; a text that holds what XML
// 1.0 cannot hold at all, even escaped (bytes that are no UTF-8, control
// characters other than tab, line feed and carriage return, U+FFFE and
// U+FFFF), is written with U+FFFD in their place, readable, and its exact
// bytes go beside it in an attribute of our namespace, quillfen:bytes, in
// lowercase hexadecimal, two digits a byte: whoever reads the document back
// takes that attribute where it is there, and the text where not.
#pragma once

#include <string>
#include <string_view>

namespace quillfen::report {

// The namespace of our own elements and attributes, and its prefix.
inline constexpr const char* OwnNamespace = "urn:quillfen:dfxml:1";
inline constexpr const char* OwnPrefix = "quillfen";

// True when XML 1.0 can hold Text as it is (escaped where needed).
bool IsXmlText(std::string_view Text);

// Text escaped for an element's content or an attribute's value in double
// quotes: & < > " as entities; tab, line feed and carriage return as
// character references, so that no parser folds them. Text must be
// IsXmlText.
std::string Escaped(std::string_view Text);

// <Name Attributes>Text</Name>, Attributes being " name=\"value\"" pairs
// already escaped (or empty); for a Text that is not IsXmlText, the
// readable text and quillfen:bytes as above.
std::string TextElement(std::string_view Name, std::string_view Text, std::string_view Attributes = {});

// The bytes of Text in lowercase hexadecimal, two digits a byte.
std::string HexBytes(std::string_view Text);

}  // namespace quillfen::report
