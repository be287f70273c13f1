// Relaxation extensions and symmetry records that the set-up of the MIP
// working record calls for models with those parts.
#pragma once

#include <cstdint>

#include "mip/mccormick.h"
#include "mip/rcpwl.h"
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

// Cycle dominance and the symmetry records.
int cycledominance(MipWork *mip, WorkCounter *counter);
void freesymmetry(Env *env, MipWork *mip);

}  // namespace tvk
