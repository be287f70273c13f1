// Root node processing as the MIP working record's set-up calls it: the
// column-type analyses, implications, lazy constraints, restart requests,
// start completion and the processing of the root node itself.
#pragma once

#include <cstdint>

namespace tvk {

// Root processing (set-up analyses, lazy constraints, restart requests and
// tests, the root loop, root helpers) is not built yet. Until it is, the
// callers take its nothing-found path: the calls stay in place behind this
// mark, the stand-ins below are never reached, and the root node goes to
// the open-node set unprocessed, so the node loop solves its relaxation as
// its first node.
constexpr bool ROOT_PROCESSING_BUILT = false;

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct WorkCounter;

int impliedintanalysis(MipWork *mip, WorkCounter *counter);
int netimpliedanalysis(MipWork *mip, WorkCounter *counter);
int coltypeanalysis(MipWork *mip, WorkCounter *counter);
int dualimplbranchanalysis(MipWork *mip, WorkCounter *counter);
int deriveimplbds(MipWork *mip, WorkCounter *counter);
int dualimpliedbounds(MipWork *mip, WorkCounter *counter);
int addcancelrows(MipWork *mip, WorkCounter *counter);
int findduelingvubs(MipWork *mip, WorkCounter *counter);
int setuplazycons(MipWork *mip, Model *model, WorkCounter *counter);
// 1 when the global bound changes since set-up make a restart worthwhile.
int restartworthwhile(Env *env, MipWork *mip, int *worthwhile);
int requestrestart(MipWork *mip, int reason);
// Tightens global bounds of the row's columns from its minimum activity.
int propagaterowbds(MipWork *mip, NodeHandle *node, int n, const int32_t *ind, const double *val, int *propagated,
                    WorkCounter *counter, double rhs);
int processroot(NodeHandle **root, MipWork *mip, WorkCounter *counter);
// Completes a partial start x (1e101 undefined) of the model into out;
// *objective 1e100 when that fails.
// The restart test of the node loop: a reason (>= 1), 0 for none, -1 to
// run the second stage (checkrestartnumerics) first.
int deciderestart(MipWork *mip);
int checkrestartnumerics(MipWork *mip, WorkCounter *counter);
int restartsearch(MipWork *mip, MipRelax *relax, WorkCounter *counter);
int completestartsol(Model *model, const double *x, double *out, double *objective, int code, WorkCounter *counter,
                     double limit);

}  // namespace tvk
