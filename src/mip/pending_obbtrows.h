// Bound-tightening routines built beside the column loop: the big-M rows
// and the store of rows derived from the duals. Until they land they find
// nothing.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct MipRelax;
struct ObbtWork;
struct AdaptCons;
struct WorkCounter;

int obbtaddrow(Env *env, MipWork *mip, int len, int32_t *ind, double *val, int rowcode, int flush, int column,
               double rhs, double *scratch, WorkCounter *counter);
// The big-M candidate rows of the OBBT LP (*count 0 when none qualify).
int obbtbigmcands(ObbtWork *w, MipRelax *rootrelax, int32_t **rows, int *count, WorkCounter *counter);
int obbtbigmrows(MipRelax *rootrelax, ObbtWork *w, int *remaining, int32_t *rows, int *tightened, int *cutoff,
                 int *processed, int *status, AdaptCons *phase, WorkCounter *counter);

}  // namespace tvk
