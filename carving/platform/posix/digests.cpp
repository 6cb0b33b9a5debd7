/*
 * Feeds one stream of bytes to several libcrypto digests side by side and gives each result as
 * lowercase hex. The constructor readies one context per requested kind, Update passes each block
 * to them all, and Finish closes them, with results in the order of the kinds. Finish ends the
 * contexts, so nothing may be added after it. Without libcrypto, only an empty list of kinds is
 * accepted.
 */
#include "carving/platform/digests.h"

#include <string>
#include <utility>

#include "carving/core/errors.h"

#if QUILLFEN_HAVE_LIBCRYPTO
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#endif

namespace quillfen::platform {

#if QUILLFEN_HAVE_LIBCRYPTO

namespace {

const EVP_MD* Algorithm(TDigestKind Kind) {
  switch (Kind) {
    case dgMd5:
      return EVP_md5();
    case dgSha1:
      return EVP_sha1();
    case dgSha256:
      break;
  }
  // A kind added to the enumeration without its own case would be computed as SHA-256.
  return EVP_sha256();
}

// The library's reason for its last failure, taken off its queue.
std::string LibraryReason() {
  const unsigned long code = ERR_get_error();
  // Drops what else is queued, so that a later failure does not report it.
  ERR_clear_error();
  if (code == 0) return "refused by the system's cryptography";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

struct TContext {
  TDigestKind Kind;
  EVP_MD_CTX* Context;
};

}  // namespace

struct TDigester::TState {
  std::vector<TContext> Contexts;
  ~TState() {
    for (const TContext& context : Contexts) EVP_MD_CTX_free(context.Context);
  }
};

bool DigestsAvailable() { return true; }

std::string DigestLibrary() { return OpenSSL_version(OPENSSL_VERSION); }

TDigester::TDigester(const TDigestKinds& Kinds) : State(std::make_unique<TState>()) {
  for (const TDigestKind kind : Kinds) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) throw EDigestError(std::string(DigestName(kind)) + ": " + LibraryReason());
    // Stored before it is initialised, so that TState frees it when the next step throws.
    State->Contexts.push_back({kind, context});
    if (EVP_DigestInit_ex(context, Algorithm(kind), nullptr) != 1) {
      throw EDigestError(std::string(DigestName(kind)) + ": " + LibraryReason());
    }
  }
}

void TDigester::Update(const void* Data, std::size_t Count) {
  for (const TContext& context : State->Contexts) {
    if (EVP_DigestUpdate(context.Context, Data, Count) != 1) {
      throw EDigestError(std::string(DigestName(context.Kind)) + ": " + LibraryReason());
    }
  }
}

TDigests TDigester::Finish() {
  static constexpr char Digits[] = "0123456789abcdef";
  TDigests digests;
  for (const TContext& context : State->Contexts) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.Context, value, &length) != 1) {
      throw EDigestError(std::string(DigestName(context.Kind)) + ": " + LibraryReason());
    }
    TDigest digest{context.Kind, {}};
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: the byte 0xA3 gives "a", then "3", so MD5's 16 bytes become 32 digits.
      digest.Hex += Digits[value[i] >> 4];
      digest.Hex += Digits[value[i] & 0x0F];
    }
    digests.push_back(std::move(digest));
  }
  return digests;
}

#else  // a build without libcrypto

struct TDigester::TState {};

bool DigestsAvailable() { return false; }

std::string DigestLibrary() { return ""; }

TDigester::TDigester(const TDigestKinds& Kinds) {
  if (!Kinds.empty()) throw EDigestError("this build has no cryptography to compute them");
}

void TDigester::Update(const void*, std::size_t) {}

TDigests TDigester::Finish() { return {}; }

#endif

// Defaulted here, below TState's definition, because destroying State needs the complete type.
TDigester::~TDigester() = default;
TDigester::TDigester(TDigester&&) noexcept = default;
TDigester& TDigester::operator=(TDigester&&) noexcept = default;

}  // namespace quillfen::platform
