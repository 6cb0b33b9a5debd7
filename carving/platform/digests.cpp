#include "carving/platform/digests.h"

namespace quillfen::platform {

const char* DigestName(TDigestKind Kind) {
  switch (Kind) {
    case dkMd5:
      return "md5";
    case dkSha1:
      return "sha1";
    case dkSha256:
      break;
  }
  return "sha256";
}

std::optional<TDigestKind> DigestKindNamed(const std::string& Name) {
  for (const TDigestKind kind : {dkMd5, dkSha1, dkSha256}) {
    if (Name == DigestName(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace quillfen::platform
