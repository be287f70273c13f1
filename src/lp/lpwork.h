// The LP working record of a model: what the attribute layer, the solution
// records and the model update read of the simplex state. The simplex
// driver extends it with its own members.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// Bits of LpWork::flags.
enum LpWorkFlag : int32_t { LPW_BASIS = 1, LPW_PRIMAL = 2, LPW_DUAL = 4 };

struct LpWork {
  int32_t flags;      // LpWorkFlag bits: what the record holds
  int32_t precision;  // 0 double, 1 binary128
  int32_t status;     // solve state, in the numbering of the model status
  int32_t objsense;   // 1 minimise, -1 maximise
  int32_t m;          // rows
  int32_t n;          // columns

  // Recorded at the end of a run; -1 when none.
  int32_t infeasvar;
  int32_t unbdvar;
  int32_t leavingrow;

  // Pricing and factor records held (either precision).
  int32_t hasfactor;
  int32_t hasdualpricing;
  int32_t hasprimalpricing;
  int32_t hasdualnorms;  // dual norms exist

  // Links into the problem data (internal form: scaled, minimisation).
  const double *obj;       // n + m
  double *lb;              // n + m
  double *ub;              // n + m
  const double *colscale;  // null while unscaled
  const double *rowscale;  // null while unscaled
  double objscale;         // 1 when unscaled
  double objconst;

  double *x;         // owned: current primal values of columns then slacks (n + m)
  int32_t *vstat;    // owned: basis status of columns then slacks
  char *flipmark;    // owned: per-column flip marks; null when none
  double fixtol;     // bound gap at or below which a nonbasic column counts as fixed
};

void freelpwork(Env *env, LpWork **lp);
// Objective of the current primal vector in the model's terms:
// sense x (sum of obj_j x_j / objscale + objconst), the scale applied only
// to scaled data.
double lpworkobjval(const LpWork *lp);

}  // namespace tvk
