// Definition macro for exported C entry points. Everything else in the
// library is hidden (compiled with -fvisibility=hidden, and the linker's
// version script keeps only TVK* symbols).
#pragma once

#define TVK_API extern "C" __attribute__((visibility("default")))
