#include "carving/search/found_streams.h"

#include <new>

#include "carving/errors.h"

namespace quillfen {

void TFoundStreamList::AddFoundStream(std::int64_t Start, std::int64_t Size) {
  auto* record = new (std::nothrow) TFoundStream{Start, Size, nullptr};
  if (record == nullptr) throw EOutOfMemory();
  if (FoundHead == nullptr) {
    FoundHead = record;
  } else {
    FoundTail->Next = record;
  }
  FoundTail = record;
}

void TFoundStreamList::FreeFoundStreams() {
  if (FoundHead == nullptr) return;
  while (FoundHead != nullptr) {
    TFoundStream* next = FoundHead->Next;
    delete FoundHead;
    FoundHead = next;
  }
  FoundTail = nullptr;
}

}  // namespace quillfen
