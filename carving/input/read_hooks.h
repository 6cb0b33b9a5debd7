// How a reader of the input is heard while one read takes long: between the
// pieces of a read of a slow device, after each slow read around an
// unreadable area, while an input read once has nothing to give.
#pragma once

#include <functional>

namespace quillfen {

// Called by the input while a read takes long; answers whether to go on.
using TReadHook = std::function<bool()>;

// Thrown by the input once a hook answered not to go on: the read under way
// is abandoned, and whatever it was to give is not given. The reader that
// set the hook knows why, and takes it for its own stop.
struct TReadAbandoned {};

}  // namespace quillfen
