// The platform seam: hash digests of bytes as they pass, by the system's
// own cryptography (OpenSSL's libcrypto on POSIX, CNG on Windows), never
// by code of ours. Each system in a source file of its own
// (posix/digests.cpp, win32/digests.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carving/core/digest_kinds.h"

namespace quillfen::platform {

// The values, named here as the platform's own.
using quillfen::dgMd5;
using quillfen::dgSha1;
using quillfen::dgSha256;
using quillfen::TDigest;
using quillfen::TDigestKind;
using quillfen::TDigestKinds;
using quillfen::TDigests;

// "md5", "sha1", "sha256": the name DFXML's hashdigest type, the reports and
// the command line use.
const char* DigestName(TDigestKind Kind);
// The kind Name names, or none.
std::optional<TDigestKind> DigestKindNamed(const std::string& Name);

// False in a build without the system's cryptography (a cross build whose
// toolchain lacks it): every TDigester then throws EDigestError.
bool DigestsAvailable();
// The library that computes them and its version ("OpenSSL 3.0.11 19 Sep
// 2023", "Windows CNG"), for a report's build environment; "" without one.
std::string DigestLibrary();

// Hashes the bytes handed to Update with each of its kinds at once. Used on
// one thread at a time.
class TDigester {
 public:
  // Throws EDigestError when the system cannot compute one of Kinds (a
  // build without it, or MD5 refused where only approved algorithms run).
  explicit TDigester(const TDigestKinds& Kinds);
  ~TDigester();
  TDigester(TDigester&&) noexcept;
  TDigester& operator=(TDigester&&) noexcept;

  void Update(const void* Data, std::size_t Count);
  // The digests of every byte handed over, in the order of the kinds.
  // Nothing may be handed over after.
  TDigests Finish();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

}  // namespace quillfen::platform
