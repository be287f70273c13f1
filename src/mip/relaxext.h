// Relaxation extensions and symmetry records that the set-up of the MIP
// working record calls for models with those parts.
#pragma once

#include <cstdint>

#include "mipsets/consset.h"

namespace tvk {

// The cycle-dominance analysis is not built yet; until it is, set-up
// takes its nothing-found path (nothing dominated) behind this mark.
constexpr bool RELAX_EXTENSIONS_BUILT = false;

struct Env;
struct MipWork;
struct ConsSet;
struct WorkCounter;
struct WorkerContext;
struct NodeData;
struct NodeHandle;
struct BoundChangeList;
struct MipRelax;

// Types of the quadratic rows of the record's model.
int classifyqrows(MipWork *mip, WorkCounter *counter);
void freeproducts(Env *env, MipWork *mip);
void freeadaptcons(Env *env, MipWork *mip);
// Cycle dominance and the symmetry records.
int cycledominance(MipWork *mip, WorkCounter *counter);
void freesymmetry(Env *env, MipWork *mip);
// Violations of the McCormick rows of the bilinear rows at the node's
// relaxation point, into the worker's record (null: the MIP record's).
int getmccormickviols(MipWork *mip, WorkerContext *worker, NodeData *node, WorkCounter *counter);
// Reduced-cost fixing of the columns of piecewise-linear objective terms:
// global changes at the root (list null), pending node changes otherwise;
// *count receives the number of changes.
int rcfixpwl(MipWork *mip, NodeHandle *node, BoundChangeList **list, MipRelax *relax, int *count,
             WorkCounter *counter);

}  // namespace tvk
