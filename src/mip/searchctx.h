// The MIP search context as the runtime services see it: the worker context
// of the thread that polls, passed through the runtime as an opaque handle.
#pragma once

namespace tvk {

struct Env;
struct SearchCtx;
struct WorkerContext;

inline SearchCtx *searchctxof(WorkerContext *worker) { return reinterpret_cast<SearchCtx *>(worker); }
inline const WorkerContext *workerofctx(const SearchCtx *ctx) {
  return reinterpret_cast<const WorkerContext *>(ctx);
}

// Sets *allowed to 1 when the context's MIP record exists and callbacks may
// run from the context's thread in the current state of the search, else to
// 0; 0 or an error code. They may while the search runs (status 1), from the
// caller's thread (context 0) always, and from a pool thread only outside
// the parallel rounds, so that no poll runs the user's callback on a pool
// thread while the other workers go on.
int searchcallbacksallowed(Env *env, const SearchCtx *ctx, int *allowed);

}  // namespace tvk
