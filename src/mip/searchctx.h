// The MIP search context as the runtime services see it.
#pragma once

namespace tvk {

struct Env;
struct SearchCtx;

// Sets *allowed to 1 when the MIP record linked from the context exists and
// lets callbacks run, else to 0; 0 or an error code.
int searchcallbacksallowed(Env *env, const SearchCtx *ctx, int *allowed);

}  // namespace tvk
