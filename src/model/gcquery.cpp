/*
 * Answers bulk reads of general-constraint data, folds that data into a 64-bit fingerprint and
 * forwards attribute changes. Most readers pass a small lambda to one selection loop, which maps a
 * range or an index list to records and stops at the first error. The fingerprint walks the
 * records in stored order, so both their order and their contents shape the result. The setters
 * change nothing here themselves: each hands its arguments to a change routine with a fixed option
 * number or pointer type.
 */
#include "model/gcquery.h"

#include <cstring>

#include "env/errors.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

namespace {

// Scales every nonzero real before its bits are hashed, so another value here would change the
// fingerprint of models that hold such reals.
constexpr double REAL_FACTOR = 1.9554777523817772;

// Gives 0 without problem data, so selecting everything then runs no iteration and never touches
// the null record array.
int numgen(const Model *model) { return model->pdata ? model->pdata->numgenconstrs : 0; }

// Calls f(position, record) for every selected general constraint; a
// negative count selects them all.
template <class F> int eachselected(Model *model, int first, int count, const int *list, F f) {
  if (count < 0) {
    first = 0;
    count = numgen(model);
    list = nullptr;
  }
  GenConstr **recs = model->pdata ? model->pdata->genconstrs : nullptr;
  for (int i = 0; i < count; i++) {
    // Output position and record index differ: first = 4, count = 3 and no list puts records 4, 5,
    // 6 at positions 0, 1, 2. Indices are not checked here, so they must be in range.
    int rc = f(i, recs[list ? list[i] : first + i]);
    if (rc) return rc;
  }
  return 0;
}

int notfunction(Model *model) {
  seterror(model->env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Not a general function constraint");
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

// The running state of the fingerprint; all arithmetic wraps modulo 2^64.
struct GenHash {
  uint64_t h;
  // Negative values wrap: v = -1 gives 31 * h - 1.
  void step(int64_t v) { h = 31 * h + static_cast<uint64_t>(v); }
  void mix(double d) {
    uint64_t bits = 0;
    // The test catches -0.0 too, so both zeros hash as zero bits although their bit patterns
    // differ.
    if (d != 0) {
      double y = d * REAL_FACTOR;
      std::memcpy(&bits, &y, sizeof bits);
    }
    // Multiplying and adding carry only upwards, so the shift feeds the top 12 bits back into the
    // low end.
    h = 31 * h + (h >> 52) + bits;
  }
};

void hashrecord(const GenConstr *r, GenHash &g) {
  g.step(r->type);
  switch (r->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
    case GC_AND:
    case GC_OR: {
      g.step(r->resvar);
      // Operand order counts: from state h, operands 1, 2 end at 961h + 33 and 2, 1 at 961h + 63.
      for (int i = 0; i < r->nvars; i++) g.step(r->vars[i]);
      if (r->type == GC_AND || r->type == GC_OR) break;
      double v = r->type == GC_NORM ? r->which : r->constant;
      // A value of 1e101 leaves the state untouched.
      if (v != 1e101) g.mix(v);
      break;
    }
    case GC_ABS:
      g.step(r->resvar);
      g.step(r->argvar);
      break;
    case GC_NL:
      g.step(r->resvar);
      for (int j = 0; j < r->nnodes; j++) {
        g.step(r->opcode[j]);
        g.mix(r->data[j]);
        g.step(r->parent[j]);
      }
      // Closes the node list, with the same effect as step(-1).
      g.h = 31 * g.h - 1;
      break;
    case GC_INDICATOR:
      g.step(r->binvar);
      g.step(r->binval);
      for (int i = 0; i < r->nvars; i++) {
        g.mix(r->val[i]);
        g.step(r->ind[i]);
      }
      // The cast gives the same number whether plain char is signed or unsigned on the platform.
      g.step(static_cast<signed char>(r->sense));
      g.mix(r->rhs);
      break;
    case GC_PWL:
      g.step(r->xvar);
      g.step(r->yvar);
      g.step(r->npts);
      for (int j = 0; j < r->npts; j++) {
        g.mix(r->xpts[j]);
        g.mix(r->ypts[j]);
      }
      break;
    default:
      g.step(r->xvar);
      g.step(r->yvar);
      g.mix(r->a);
      g.step(r->ncoeffs);
      // A null coefficient array adds no values, though the count above is still hashed.
      for (int i = 0; r->coeffs && i < r->ncoeffs; i++) g.mix(r->coeffs[i]);
      g.step(r->FuncPieces);
      g.mix(r->FuncPieceLength);
      g.mix(r->FuncPieceError);
      g.mix(r->FuncPieceRatio);
      if (r->FuncNonlinear != -1) g.step(r->FuncNonlinear);
      break;
  }
}

}  // namespace

int getgenconstrtypes(Model *model, int first, int count, const int *list, int32_t *out) {
  return eachselected(model, first, count, list, [&](int i, const GenConstr *r) {
    out[i] = r->type;
    return 0;
  });
}

int getgenconstrnames(Model *model, int first, int count, const int *list, char **out) {
  return eachselected(model, first, count, list, [&](int i, const GenConstr *r) {
    out[i] = r->name;
    return 0;
  });
}

int getfuncopt(Model *model, int first, int count, const int *list, void *out, int option) {
  // This check lets the default case below stand for option 4 alone.
  if (option < 0 || option > 4) return TVK_ERROR_INVALID_ARGUMENT;
  auto *ints = static_cast<int32_t *>(out);
  auto *dbls = static_cast<double *>(out);
  bool intopt = option == 0 || option == 4;
  return eachselected(model, first, count, list, [&](int i, const GenConstr *r) {
    if (!isgenfunctype(r->type)) {
      // The error ends the loop, but entries written for earlier positions stay in the output.
      if (!model->remote) return notfunction(model);
      if (intopt)
        ints[i] = 0;
      else
        dbls[i] = 1e101;
      return 0;
    }
    switch (option) {
      case 0: ints[i] = r->FuncPieces; break;
      case 1: dbls[i] = r->FuncPieceError; break;
      case 2: dbls[i] = r->FuncPieceLength; break;
      case 3: dbls[i] = r->FuncPieceRatio; break;
      default: ints[i] = r->FuncNonlinear; break;
    }
    return 0;
  });
}

int getiisgenconstrforce(Model *model, int, int first, int count, const int *list, int32_t *out) {
  if (count < 0) {
    first = 0;
    count = numgen(model);
    list = nullptr;
  }
  const int32_t *kept = model->iisgenconstrforce;
  for (int i = 0; i < count; i++) out[i] = kept ? kept[list ? list[i] : first + i] : -1;
  return 0;
}

int hashgenconstrs(Model *model, uint64_t *state) {
  // Continues from the caller's state, so it can be chained with other hashing; without problem
  // data the state comes back unchanged.
  GenHash g{*state};
  const ProblemData *pd = model->pdata;
  for (int i = 0; pd && i < pd->numgenconstrs; i++) hashrecord(pd->genconstrs[i], g);
  *state = g.h;
  return 0;
}

// The last argument here and in the next four setters must match the option numbering of
// getfuncopt.
int setfuncpiecesattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgfuncopt(model, first, count, list, values, 0);
}

int setfuncpieceerrorattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgfuncopt(model, first, count, list, values, 1);
}

int setfuncpiecelengthattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgfuncopt(model, first, count, list, values, 2);
}

int setfuncpieceratioattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgfuncopt(model, first, count, list, values, 3);
}

int setfuncnonlinearattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgfuncopt(model, first, count, list, values, 4);
}

int setgenconstrnameattr(Model *model, int first, int count, const int *list, const void *values) {
  return chggenconstrname(model, first, count, list, static_cast<const char *const *>(values));
}

int setiisgenconstrforceattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgiisgenconstrforce(model, first, count, list, static_cast<const int *>(values));
}

}  // namespace tvk
