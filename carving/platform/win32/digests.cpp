// Digests on Windows: the system's own Cryptography API: Next Generation.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "carving/core/errors.h"
#include "carving/platform/digests.h"

namespace quillfen::platform {
namespace {

// Computes several digests of the same bytes in one pass. The constructor opens a provider and a
// hash for each kind asked for, Update feeds every block to all the hashes, and Finish turns their
// values into lowercase hex in the constructor's order. A failing status from the system becomes
// an EDigestError that names the kind. Finish ends the hashes, so it comes last and only once.
const wchar_t* Algorithm(TDigestKind Kind) {
  switch (Kind) {
    case dgMd5:
      return BCRYPT_MD5_ALGORITHM;
    case dgSha1:
      return BCRYPT_SHA1_ALGORITHM;
    case dgSha256:
      break;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

std::string Failure(TDigestKind Kind, NTSTATUS Status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(Status));
  return std::string(DigestName(Kind)) + ": the system's cryptography failed (NTSTATUS " + code + ")";
}

struct THash {
  TDigestKind Kind;
  BCRYPT_ALG_HANDLE Provider = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
};

}  // namespace

// Each hash goes before the provider it was made from; a null handle marks a step that was never
// reached.
struct TDigester::TState {
  std::vector<THash> Hashes;
  ~TState() {
    for (const THash& hash : Hashes) {
      if (hash.Hash != nullptr) BCryptDestroyHash(hash.Hash);
      if (hash.Provider != nullptr) BCryptCloseAlgorithmProvider(hash.Provider, 0);
    }
  }
};

bool DigestsAvailable() { return true; }

std::string DigestLibrary() { return "Windows CNG (bcrypt.dll)"; }

TDigester::TDigester(const TDigestKinds& Kinds) : State(std::make_unique<TState>()) {
  for (const TDigestKind kind : Kinds) {
    // Stored before anything is opened: if a step below throws, State is already built, and its
    // destructor closes what was opened, this entry included.
    THash& hash = State->Hashes.emplace_back(THash{kind});
    NTSTATUS status = BCryptOpenAlgorithmProvider(&hash.Provider, Algorithm(kind), nullptr, 0);
    if (status >= 0) status = BCryptCreateHash(hash.Provider, &hash.Hash, nullptr, 0, nullptr, 0, 0);
    if (status < 0) throw EDigestError(Failure(kind, status));
  }
}

void TDigester::Update(const void* Data, std::size_t Count) {
  for (const THash& hash : State->Hashes) {
    // The system takes a ULONG of bytes at a time.
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(Data));
    for (std::size_t done = 0; done < Count;) {
      // At most 1 GiB a call: a Count of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
      const auto now = static_cast<ULONG>(std::min<std::size_t>(Count - done, std::size_t{1} << 30));
      const NTSTATUS status = BCryptHashData(hash.Hash, bytes + done, now, 0);
      if (status < 0) throw EDigestError(Failure(hash.Kind, status));
      done += now;
    }
  }
}

TDigests TDigester::Finish() {
  static constexpr char Digits[] = "0123456789abcdef";
  TDigests digests;
  for (const THash& hash : State->Hashes) {
    // Room for the longest value, SHA-256's; the length passed to the system must match the kind's
    // exactly.
    UCHAR value[32];
    const ULONG length = hash.Kind == dgMd5 ? 16 : hash.Kind == dgSha1 ? 20 : 32;
    const NTSTATUS status = BCryptFinishHash(hash.Hash, value, length, 0);
    if (status < 0) throw EDigestError(Failure(hash.Kind, status));
    TDigest digest{hash.Kind, {}};
    for (ULONG i = 0; i < length; ++i) {
      // High half first: 0xA7 becomes "a7".
      digest.Hex += Digits[value[i] >> 4];
      digest.Hex += Digits[value[i] & 0x0F];
    }
    digests.push_back(std::move(digest));
  }
  return digests;
}

// Defaulted here, where TState is complete, as destroying State requires.
TDigester::~TDigester() = default;
TDigester::TDigester(TDigester&&) noexcept = default;
TDigester& TDigester::operator=(TDigester&&) noexcept = default;

}  // namespace quillfen::platform
