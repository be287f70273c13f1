// Root services that root processing builds and that the root cut rounds
// call; their stand-ins (pending_rcut40.cpp) go once the real ones are in
// place.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct MipRelax;
struct NodeData;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// The root services the rounds call (stand-ins: nothing found, nothing
// kept, no restart asked for).
int rootsymmetry(Env *env, MipWork *mip, NodeHandle *root, int detect, int *done, WorkCounter *counter);
int checkqobjrestart(NodeData *data, MipWork *mip, WorkCounter *counter);
int keeproundedpoint(Env *env, NodeData **data, WorkCounter *counter);
int rootbranchloop(NodeHandle **node, WorkerContext *worker, MipRelax *relax, int dropflag, int first, int end,
                   WorkCounter *counter, double budget);
int rootfixrestart(Env *env, MipWork *mip);

}  // namespace tvk
