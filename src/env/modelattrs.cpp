// Getters of the model-data attributes: thin adapters from the getter
// contract onto the model's problem data, its kept arrays and its starts.
#include "env/modelattrs.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/fingerprint.h"
#include "model/pending.h"
#include "lp/scale.h"
#include "lp/userdata.h"
#include "mip/lazy.h"
#include "model/gcquery.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "nonlinear/nlquery.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"

namespace tvk {

namespace {

// Reported for a start, hint or warm start value when the model keeps no array for it.
constexpr double UNDEFINED = 1e101;
// Below the largest int32_t, 2147483647, so a count that passes this limit fits an integer
// attribute.
constexpr int64_t TWO_BILLION = 2000000000;
// Index of the per-variable convexity mark among the piecewise-linear
// working arrays; mark 1 is a non-convex function.
constexpr int PWL_MARK = 2;

const ProblemData *pdataof(const Model *model) { return model->pdata; }

// These four counts read as 0 for a model without problem data, so reading a whole kept array of
// such a model writes nothing.
int numvars(const Model *m) { return pdataof(m) ? pdataof(m)->numvars : 0; }
int numconstrs(const Model *m) { return pdataof(m) ? pdataof(m)->numconstrs : 0; }
int numsos(const Model *m) { return pdataof(m) ? pdataof(m)->numsos : 0; }
int numqconstrs(const Model *m) { return pdataof(m) ? pdataof(m)->numqconstrs : 0; }

// Copies a kept array by range or list; an absent one reads as its default.
template <class T> void copykept(const T *kept, T defval, int total, int first, int count, const int *list, T *out) {
  // A negative count asks for the whole array; first and list are then ignored, whatever the
  // caller passed.
  if (count < 0) {
    first = 0;
    count = total;
    list = nullptr;
  }
  // A list takes precedence over first: first 3 with count 2 reads kept[3] and kept[4], while the
  // list {7, 1} reads kept[7] and then kept[1]. Indexes are not checked here, so they must already
  // be in range.
  for (int i = 0; i < count; i++) out[i] = kept ? kept[list ? list[i] : first + i] : defval;
}

// The getters pass out on untyped, so this cast fixes what the caller must supply: one int32_t
// here, one double in putdbl. Both return 0 so that a getter can end with the call.
int putint(void *out, int32_t v) {
  *static_cast<int32_t *>(out) = v;
  return 0;
}

int putdbl(void *out, double v) {
  *static_cast<double *>(out) = v;
  return 0;
}

// Gigabytes are decimal: 2500000000 bytes give 2.5. A negative count reads as 0.
double memgb(int64_t bytes) { return bytes < 0 ? 0.0 : static_cast<double>(bytes) / 1e9; }

// The calling thread books its allocations in steps; fold them in first so
// the counts are current.
Env *memmaster(Model *model) {
  // Only the calling thread's delta is folded in. An environment with a master then reports the
  // master's totals and not its own.
  Env *env = model->env;
  if (memcounting(env)) flushmemdelta(env, getthreaddata(env));
  return env->master ? env->master : env;
}

// offset moves the base, so first and list count from the start of the wanted part. The caller
// must have checked that the warm start exists and is long enough, as neither is tested here.
int warmstartpart(Model *model, int64_t offset, int total, int first, int count, const int *list, double *out) {
  const double *start = model->warmstart->start + offset;
  copykept<double>(start, UNDEFINED, total, first, count, list, out);
  return 0;
}

}  // namespace

// bit must be exactly one of the listed flags. It selects the array and also what a missing array
// reads as: 0 for the priorities and the pool mark, -1 for the partition and the bound force
// marks. Any other bit is refused before out is touched.
int getvarintarray(Model *model, int bit, int first, int count, const int *list, int32_t *out) {
  const int32_t *kept = nullptr;
  int32_t defval = 0;
  switch (bit) {
    case VF_BRANCHPRI: kept = model->branchpriority; break;
    case VF_HINTPRI: kept = model->varhintpri; break;
    case VF_POOLIGNORE: kept = model->poolignore; break;
    case VF_PARTITION: kept = model->partition; defval = -1; break;
    case VF_IISLBFORCE: kept = model->iislbforce; defval = -1; break;
    case VF_IISUBFORCE: kept = model->iisubforce; defval = -1; break;
    default: return TVK_ERROR_INVALID_ARGUMENT;
  }
  copykept(kept, defval, numvars(model), first, count, list, out);
  return 0;
}

// Serves the hint values alone; another bit is an error and leaves out unwritten.
int getvardblarray(Model *model, int bit, int first, int count, const int *list, double *out) {
  if (bit != VF_HINTVAL) return TVK_ERROR_INVALID_ARGUMENT;
  copykept<double>(model->varhintval, UNDEFINED, numvars(model), first, count, list, out);
  return 0;
}

// Without a stored array each entry reads as -1, as for the bound force marks. The SOS and
// quadratic versions below do the same over their own counts.
int getiisconstrforce(Model *model, int first, int count, const int *list, int32_t *out) {
  copykept<int32_t>(model->iisconstrforce, -1, numconstrs(model), first, count, list, out);
  return 0;
}

int getiissosforce(Model *model, int first, int count, const int *list, int32_t *out) {
  copykept<int32_t>(model->iissosforce, -1, numsos(model), first, count, list, out);
  return 0;
}

int getiisqconstrforce(Model *model, int first, int count, const int *list, int32_t *out) {
  copykept<int32_t>(model->iisqconstrforce, -1, numqconstrs(model), first, count, list, out);
  return 0;
}

// Model-level values.

int getnumnzsattr(Model *model, int, int, int, const int *, void *out) {
  int64_t nz = pdataof(model) ? pdataof(model)->numnz : 0;
  if (nz <= TWO_BILLION) return putint(out, static_cast<int32_t>(nz));
  // Stored along with the error, so a caller that ignores the return code sees an impossible count
  // and not a truncated one. 2000000000 still passes; 2000000001 ends here.
  putint(out, -1);
  seterror(model->env, TVK_ERROR_EXCEED_2B_NONZEROS, 1,
           "Coefficient or LU matrix has more than two billion nonzeros");
  return TVK_ERROR_EXCEED_2B_NONZEROS;
}

// The same count without the limit: a double holds whole numbers exactly up to 2 to the power 53.
int getdnumnzsattr(Model *model, int, int, int, const int *, void *out) {
  return putdbl(out, pdataof(model) ? static_cast<double>(pdataof(model)->numnz) : 0.0);
}

// Anything but a stored -1, missing problem data included, reads as 1.
int getmodelsenseattr(Model *model, int, int, int, const int *, void *out) {
  return putint(out, pdataof(model) && pdataof(model)->modelsense == -1 ? -1 : 1);
}

// For a maximisation model (modelsense -1) with an offset of 2, a stored constant of -3 gives (-3
// - 2) * -1 = 5.
int getobjconattr(Model *model, int, int, int, const int *, void *out) {
  const ProblemData *pd = pdataof(model);
  if (!pd) return putdbl(out, 0.0);
  // The stored constant is in minimisation form and carries the internal offset.
  return putdbl(out, (pd->objcon - pd->objoffset) * pd->modelsense);
}

int getismipattr(Model *model, int, int, int, const int *, void *out) { return putint(out, ismip(model)); }
int getisqcpattr(Model *model, int, int, int, const int *, void *out) { return putint(out, isqcp(model)); }
int getisqpattr(Model *model, int, int, int, const int *, void *out) { return putint(out, isqp(model)); }

// Any nonzero numobj counts, even 1, while getnumobjattr reports 1 for both 0 and 1. The number of
// objectives therefore does not tell whether a model is multi-objective.
int getismultiobjattr(Model *model, int, int, int, const int *, void *out) {
  return putint(out, pdataof(model) && pdataof(model)->numobj != 0 ? 1 : 0);
}

int getnumtaggedattr(Model *model, int, int, int, const int *, void *out) {
  int64_t tagged = pdataof(model) ? pdataof(model)->numtagged : 0;
  // Larger counts are clamped to two billion without an error, unlike in getnumnzsattr.
  return putint(out, static_cast<int32_t>(tagged > TWO_BILLION ? TWO_BILLION : tagged));
}

int getnumstartattr(Model *model, int, int, int, const int *, void *out) {
  return putint(out, model->nmipstarts < 0 ? 0 : model->nmipstarts);
}

int getnumobjattr(Model *model, int, int, int, const int *, void *out) {
  int n = pdataof(model) ? pdataof(model)->numobj : 0;
  return putint(out, n < 1 ? 1 : n);
}

int getnumscenariosattr(Model *model, int, int, int, const int *, void *out) {
  int n = pdataof(model) ? pdataof(model)->numscen : 0;
  return putint(out, n < 0 ? 0 : n);
}

// Fingerprint of unscaled data: a scaled model is unscaled for the
// computation and scaled again the same way afterwards.
static int fingerprintunscaled(Model *model, uint32_t *value) {
  ProblemData *pd = model->pdata;
  // -1 means there is nothing to undo. Otherwise this is the mode given back to scalemodel: 1 when
  // column scales exist, 0 when columns are merely flipped.
  int rescale = -1;
  if (pd && pd->colscale)
    rescale = 1;
  else if (pd && pd->colflipped == 1)
    rescale = 0;
  if (rescale >= 0) {
    int rc = unscalemodel(model, 1);
    if (rc) return rc;
  }
  int rc = computefingerprint(model, value);
  if (rescale >= 0) {
    // Runs even when the computation failed, because the model has to leave in the form it came
    // in. The first error wins: one from scaling back is returned only if the fingerprint itself
    // succeeded.
    int back = scalemodel(model, rescale);
    if (!rc) rc = back;
  }
  return rc;
}

int modelfingerprint(Model *model, uint32_t *out) {
  // 0 stands for not computed yet, which works because a computed value is never 0. A cached value
  // is returned without looking at the data, so whatever changes the fingerprinted content has to
  // set the field back to 0. After a failure it stays 0 and the next call tries again.
  if (model->fingerprint == 0) {
    uint32_t value = 0;
    int rc = fingerprintunscaled(model, &value);
    if (rc) return rc;
    model->fingerprint = value;
  }
  *out = model->fingerprint;
  return 0;
}

int getfingerprintattr(Model *model, int, int, int, const int *, void *out) {
  // Queued changes are not part of the computation, so a value taken now would describe the model
  // before them. modelfingerprint has no such test; a direct caller must make it.
  if (haspendingchanges(model)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  uint32_t value = 0;
  int rc = modelfingerprint(model, &value);
  if (rc) return rc;
  // The 32 bits are handed over as signed: 0xFFFFFFFF reads as -1, so a negative value is an
  // ordinary fingerprint.
  return putint(out, static_cast<int32_t>(value));
}

// memmaster runs before the load, so memory the calling thread has just taken is included.
// getmaxmemusedattr reads the peak in the same way.
int getmemusedattr(Model *model, int, int, int, const int *, void *out) {
  return putdbl(out, memgb(memmaster(model)->memused.load()));
}

int getmaxmemusedattr(Model *model, int, int, int, const int *, void *out) {
  return putdbl(out, memgb(memmaster(model)->mempeak.load()));
}

// Variables.

int getlbattr(Model *model, int, int first, int count, const int *list, void *out) {
  getvarlbs(model, first, count, list, static_cast<double *>(out));
  return 0;
}

int getubattr(Model *model, int, int first, int count, const int *list, void *out) {
  getvarubs(model, first, count, list, static_cast<double *>(out));
  return 0;
}

int getobjattr(Model *model, int, int first, int count, const int *list, void *out) {
  getobjcoeffs(model, first, count, list, static_cast<double *>(out));
  return 0;
}

int getstartattr(Model *model, int, int first, int count, const int *list, void *out) {
  // StartNumber must be below the larger of n and 1. With 3 starts 0 to 2 are accepted; with none
  // 0 still is, and each variable then reads as UNDEFINED.
  int n = model->nmipstarts;
  uint32_t s = static_cast<uint32_t>(model->env->StartNumber);
  // Compared without sign: a negative StartNumber is out of range too.
  if (s >= static_cast<uint32_t>(n > 1 ? n : 1)) return TVK_ERROR_VALUE_OUT_OF_RANGE;
  // A slot that holds no array gives null as well, and copykept fills in UNDEFINED.
  const double *source = static_cast<int>(s) < n && model->mipstarts ? model->mipstarts[s] : nullptr;
  copykept<double>(source, UNDEFINED, numvars(model), first, count, list, static_cast<double *>(out));
  return 0;
}

int getpstartattr(Model *model, int, int first, int count, const int *list, void *out) {
  // Has to come first, since warmstartpart dereferences model->warmstart without a test.
  if (!hasnlpsol(model)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return warmstartpart(model, 0, numvars(model), first, count, list, static_cast<double *>(out));
}

// The getters built on getvarintarray differ only in the bit they pass, which also settles the
// default, so an absent array is not an error for them.
int getbranchpriorityattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvarintarray(model, VF_BRANCHPRI, first, count, list, static_cast<int32_t *>(out));
}

int getvtagattr(Model *model, int, int first, int count, const int *list, void *out) {
  getvtags(model, first, count, list, static_cast<char **>(out));
  return 0;
}

int getpwlobjcvxattr(Model *model, int, int first, int count, const int *list, void *out) {
  const ProblemData *pd = pdataof(model);
  // Without piecewise-linear data there are no marks, and each variable reads as 1, convex.
  const int32_t *mark = pd && pd->pwlstate > 0 ? pd->pwlwork[PWL_MARK] : nullptr;
  auto *res = static_cast<int32_t *>(out);
  // The selection follows the rules of copykept but is written out, because the value is turned
  // round on the way: mark 1 gives 0, any other mark gives 1.
  if (count < 0) {
    first = 0;
    count = numvars(model);
    list = nullptr;
  }
  for (int i = 0; i < count; i++) res[i] = mark && mark[list ? list[i] : first + i] == 1 ? 0 : 1;
  return 0;
}

int getvarhintvalattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvardblarray(model, VF_HINTVAL, first, count, list, static_cast<double *>(out));
}

int getvarhintpriattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvarintarray(model, VF_HINTPRI, first, count, list, static_cast<int32_t *>(out));
}

int getpartitionattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvarintarray(model, VF_PARTITION, first, count, list, static_cast<int32_t *>(out));
}

int getpoolignoreattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvarintarray(model, VF_POOLIGNORE, first, count, list, static_cast<int32_t *>(out));
}

int getiislbforceattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvarintarray(model, VF_IISLBFORCE, first, count, list, static_cast<int32_t *>(out));
}

int getiisubforceattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getvarintarray(model, VF_IISUBFORCE, first, count, list, static_cast<int32_t *>(out));
}

// Linear constraints.

int getctagattr(Model *model, int, int first, int count, const int *list, void *out) {
  getctags(model, first, count, list, static_cast<char **>(out));
  return 0;
}

int getrhsattr(Model *model, int, int first, int count, const int *list, void *out) {
  getrhs(model, first, count, list, static_cast<double *>(out));
  return 0;
}

int getdstartattr(Model *model, int, int first, int count, const int *list, void *out) {
  // Only copied here. The tests below dereference it after haswarmstartvec has succeeded, so their
  // order matters.
  const WarmStart *ws = model->warmstart;
  int n = numvars(model), m = numconstrs(model);
  // The dual part sits behind the primal one; a record too short for it
  // describes another shape of the model.
  if (!haswarmstartvec(model) || (ws->startkind != 2 && ws->startkind != 4) ||
      ws->count < static_cast<int64_t>(n) + m)
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  // With 10 variables and 4 constraints the record needs 14 entries, and constraint 2 reads
  // start[12].
  return warmstartpart(model, n, m, first, count, list, static_cast<double *>(out));
}

int getlazyattr(Model *model, int, int first, int count, const int *list, void *out) {
  getlazyvalues(model, first, count, list, static_cast<int32_t *>(out));
  return 0;
}

int getiisconstrforceattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getiisconstrforce(model, first, count, list, static_cast<int32_t *>(out));
}

// SOS, quadratic and general constraints.

int getiissosforceattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getiissosforce(model, first, count, list, static_cast<int32_t *>(out));
}

int getqctagattr(Model *model, int, int first, int count, const int *list, void *out) {
  getqctags(model, first, count, list, static_cast<char **>(out));
  return 0;
}

int getiisqconstrforceattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getiisqconstrforce(model, first, count, list, static_cast<int32_t *>(out));
}

// Here and in the name getter the query's own return code is passed on, so unlike the tag getters
// these two can report an error.
int getgenconstrtypeattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getgenconstrtypes(model, first, count, list, static_cast<int32_t *>(out));
}

int getgenconstrnameattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getgenconstrnames(model, first, count, list, static_cast<char **>(out));
}

// This getter and the next four differ only in the last argument, 0 to 4, which tells getfuncopt
// the option to read. out goes on without a cast, so its element type is a matter between the
// caller and getfuncopt.
int getfuncpiecesattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getfuncopt(model, first, count, list, out, 0);
}

int getfuncpieceerrorattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getfuncopt(model, first, count, list, out, 1);
}

int getfuncpiecelengthattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getfuncopt(model, first, count, list, out, 2);
}

int getfuncpieceratioattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getfuncopt(model, first, count, list, out, 3);
}

int getfuncnonlinearattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getfuncopt(model, first, count, list, out, 4);
}

// Unlike the other force marks these are not read through copykept; the selection is left to the
// query, whose return code is passed on.
int getiisgenconstrforceattr(Model *model, int, int first, int count, const int *list, void *out) {
  return getiisgenconstrforce(model, 2048, first, count, list, static_cast<int32_t *>(out));
}

}  // namespace tvk
