/*
 * Turns digest kinds into names and back, with the spellings kept only in DigestName.
 */
#include "carving/platform/digests.h"

namespace quillfen::platform {

const char* DigestName(TDigestKind Kind) {
  switch (Kind) {
    case dgMd5:
      return "md5";
    case dgSha1:
      return "sha1";
    case dgSha256:
      break;
  }
  return "sha256";
}

std::optional<TDigestKind> DigestKindNamed(const std::string& Name) {
  // A kind missing from this list is never found by name.
  for (const TDigestKind kind : {dgMd5, dgSha1, dgSha256}) {
    if (Name == DigestName(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace quillfen::platform
