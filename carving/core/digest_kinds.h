// Digests as values: which kinds a run is asked for and what each came to,
// as the host contract and the options carry them. Computing them is the
// platform's (platform/digests.h).
#pragma once

#include <string>
#include <vector>

namespace quillfen {

// The digests that hash sets use.
enum TDigestKind { dgMd5, dgSha1, dgSha256 };

// Kinds to compute, each once, in the order md5, sha1, sha256.
using TDigestKinds = std::vector<TDigestKind>;

struct TDigest {
  TDigestKind Kind = dgSha256;
  std::string Hex;  // lowercase hexadecimal, as md5sum and its kin print it
  bool operator==(const TDigest&) const = default;
};
using TDigests = std::vector<TDigest>;

}  // namespace quillfen
