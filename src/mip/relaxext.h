// Relaxation extensions and symmetry records that the set-up of the MIP
// working record calls for models with those parts.
#pragma once

#include <cstdint>

#include "mip/mccormick.h"
#include "mip/rcpwl.h"
#include "mipsets/consset.h"

namespace tvk {

struct Env;
struct MipWork;
struct ConsSet;
struct WorkCounter;
struct WorkerContext;
struct NodeData;
struct NodeHandle;
struct BoundChangeList;
struct MipRelax;

// The symmetry records.
void freesymmetry(Env *env, MipWork *mip);

}  // namespace tvk
