// <windows.h> for the window's sources. The system defines Yield as a macro
// that does nothing, which would erase TScanProgress::Yield.
#pragma once

#include <windows.h>

#undef Yield
