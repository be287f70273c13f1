// What the cut loop calls that is not built in this tree yet: the
// separators of the other cut families, each of whose bodies reports that
// it is missing. The cut loop keeps those families off unless their
// switches are set on purpose.
#pragma once

#include <cstdint>

#include "cuts/cuts.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct ProblemData;

// ---- Not built: the separators of the other families. Each queues its
// cuts with addsepcut and raises *ncuts by their number.

int sepnltangentcuts(NodeHandle *node, const double *x, double minviol, int *ncuts, WorkCounter *counter);

}  // namespace tvk
