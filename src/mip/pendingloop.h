// Services of other parts of the search that the node loop and the MIP
// entry call: the headers of those built, and the declarations of those
// that later issues build (their stand-ins are in pending_loop39.cpp).
#pragma once

#include <cstdint>

#include "mip/relaxlp.h"
#include "mipsets/nodeset.h"
#include "mipsets/solpool.h"
#include "node/branch.h"
#include "node/pcost.h"
#include "node/process.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct PseudoCostSet;
struct SolutionPool;
struct WorkerContext;
struct WorkCounter;

struct NodeSet;

// Later issues: parked nodes of the outer approximation. The loop reaches
// them only where they have work to do, which no linear model gives yet.
int viewparkednodes(Env *env, const NodeSet *set, int *count, double *bound);
int reopenparkednodes(Env *env, MipWork *active, WorkCounter *counter);

}  // namespace tvk
