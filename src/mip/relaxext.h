// Relaxation extensions and symmetry records that the set-up of the MIP
// working record calls for models with those parts.
#pragma once

#include <cstdint>

#include "mip/mccormick.h"
#include "mip/rcpwl.h"
#include "mipsets/consset.h"

namespace tvk {

// Pair variables and the cycle-dominance analysis are not built yet; until
// they are, set-up takes their nothing-found path (no pair variables,
// nothing dominated) behind this mark.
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

// Pair variables; *infeasible when the analysis proves the model so.
int findpairvars(MipWork *mip, int *infeasible, WorkCounter *counter);
void freepairvars(Env *env, MipWork *mip);
void freeproducts(Env *env, MipWork *mip);
// Cycle dominance and the symmetry records.
int cycledominance(MipWork *mip, WorkCounter *counter);
void freesymmetry(Env *env, MipWork *mip);

}  // namespace tvk
