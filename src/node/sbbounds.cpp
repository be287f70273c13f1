// The bounds of a strong-branching trial at a node of the search: the
// branching bound and its direct consequences through the SOS sets, the
// cliques and the variable-bound implications of the MIP record, all
// recorded so that undoing costs only the changed columns. One sweep over
// direct consequences, not the propagation engine of the search.
#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "lp/userdata.h"
#include "node/strongbranch.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Imposes a branching bound on the model and tightens what follows from it, then takes it all
// back. newtrialbounds keeps the starting bounds in lb0 and ub0 and working copies in lb and ub.
// trialbranchbound changes model and copies together and notes each changed column in list and
// marks, which both the implication sweep and the undo read. A trial found infeasible returns 0
// with its flag set and its changes still in place, so undotrialbounds must follow every trial
// before the next begins.
enum TrialMark : unsigned char { MARK_LOWER = 1, MARK_UPPER = 2 };

int setbound(Model *model, int column, char sense, double value) {
  return chgbounds(model, 1, &column, &value, &sense);
}

// A column enters the list when its first mark is set, so it appears once and n entries are
// enough.
void record(TrialBounds *tb, int column, unsigned char bit) {
  if (tb->marks[column] == 0) tb->list[tb->count++] = column;
  tb->marks[column] |= bit;
}

// True when the bounds already exclude zero; a column merely allowed to be nonzero does not count.
bool nonzero(const TrialBounds *tb, int k, double itol) { return tb->lb[k] > itol || tb->ub[k] < -itol; }

// Fixes at zero the members of SOS s outside the window that may stay
// nonzero once column j is nonzero.
int sosstep(Model *model, const ProblemData *pd, TrialBounds *tb, int s, int j, double itol, int *infeasible,
            double *work) {
  int b = pd->sosbeg[s], e = pd->sosbeg[s + 1], p = b;
  while (p < e && pd->sosind[p] != j) p++;
  *work += p - b;
  if (p >= e) return 0;
  // For a type other than 2 the window is j alone.
  int lo = p, hi = p;
  // In a type 2 set two adjacent members may be nonzero. Take columns 4, 7, 9, 12 with j = 9:
  // normally 7 and 12 both stay open and only 4 is fixed, but if 7 is already forced nonzero the
  // window is 7, 9 and column 12 is fixed too.
  if (pd->sostype[s] == 2) {
    if (p > b && nonzero(tb, pd->sosind[p - 1], itol)) {
      lo = p - 1;
    } else if (p < e - 1 && nonzero(tb, pd->sosind[p + 1], itol)) {
      hi = p + 1;
    } else {
      lo = std::max(b, p - 1);
      hi = std::min(e - 1, p + 1);
    }
  }
  for (int q = b; q < e; q++) {
    if (q >= lo && q <= hi) continue;
    int k = pd->sosind[q];
    if (k < 0 || k >= tb->n) continue;
    *work += 5;
    if (int rc = tightentrialbound(model, tb, k, '=', 0.0, infeasible)) return rc;
    if (*infeasible) return 0;
  }
  return 0;
}

// The other literals of every clique on the literal of binary j.
int cliquestep(Model *model, const CliqueTable *ct, TrialBounds *tb, int j, bool one, double tol, int *infeasible,
               double *work) {
  if (!ct || j >= ct->n) return 0;
  // At most one literal of a clique may hold, so the cliques followed are those of the literal
  // that j's new value makes true.
  for (int e = one ? ct->headpos[j] : ct->headneg[j]; e >= 0; e = ct->next[e]) {
    int q = ct->clique[e];
    int scanned = 0;
    for (int u = ct->start[q]; u < ct->start[q + 1]; u++) {
      scanned++;
      // A complemented literal is stored as ~k, which keeps column 0 distinct: ~0 is -1. In a
      // clique with lits 3 and -6, setting column 3 to one forces column 5 to one.
      int lit = ct->lits[u], k = lit < 0 ? ~lit : lit;
      if (k == j || k >= tb->n) continue;
      if (lit >= 0) {
        if (tb->lb[k] > tol) {
          *infeasible = 1;
          return 0;
        }
        if (tb->ub[k] > 0) {
          // The model is changed first, so an error leaves the copy and the marks as they were.
          if (int rc = setbound(model, k, '<', 0.0)) return rc;
          tb->ub[k] = 0;
          record(tb, k, MARK_UPPER);
        }
      } else {
        if (tb->ub[k] < 1 - tol) {
          *infeasible = 1;
          return 0;
        }
        if (tb->lb[k] < 1) {
          if (int rc = setbound(model, k, '>', 1.0)) return rc;
          tb->lb[k] = 1;
          record(tb, k, MARK_LOWER);
        }
      }
    }
    *work += 3.0 * scanned + 4;
  }
  return 0;
}

// The implications of every changed column, the list growing as it goes.
int implicationstep(Model *model, MipWork *mip, TrialBounds *tb, double tol, int *infeasible, double *work) {
  const BoundSet *bs = mip->bounds;
  if (!bs || !bs->impls || !bs->h0 || !bs->h1 || !bs->hgt || !bs->hlt) return 0;
  const Implication *im = bs->impls;
  // count is read afresh on each pass, so columns tightened inside the loop get their turn as
  // well. A column already listed is not appended again.
  for (int t = 0; t < tb->count; t++) {
    int c = tb->list[t];
    bool binary = mip->vtype && mip->vtype[c] == 'B';
    for (int side = 0; side < 2; side++) {
      unsigned char bit = side == 0 ? MARK_LOWER : MARK_UPPER;
      if (!(tb->marks[c] & bit)) continue;
      // A binary with a raised lower bound is at one, with a lowered upper bound at zero; its
      // entries then apply directly. Other columns use their entries in reverse.
      int head = binary ? (side == 0 ? bs->h1[c] : bs->h0[c]) : (side == 0 ? bs->hlt[c] : bs->hgt[c]);
      for (int e = head; e >= 0; e = binary ? im[e].nextbin : im[e].nextcol) {
        *work += 8;
        const Implication &x = im[e];
        if (x.bin < 0) continue;
        int rc = 0;
        if (binary) {
          if (x.col < 0 || x.col >= tb->n) continue;
          rc = tightentrialbound(model, tb, x.col, x.sense, x.bound, infeasible);
        } else {
          if (x.bin >= tb->n) continue;
          // The contrapositive needs a clear violation. If x.bin = 1 implies c <= 5 and the lower
          // bound of c is now 6, x.bin cannot be 1 and gets the upper bound 1 - 1 = 0.
          bool passed = side == 0 ? tb->lb[c] - x.bound > 100 * tol : x.bound - tb->ub[c] > 100 * tol;
          if (!passed) continue;
          rc = tightentrialbound(model, tb, x.bin, x.value == 0 ? '>' : '<', 1.0 - x.value, infeasible);
        }
        if (rc || *infeasible) return rc;
      }
    }
    *work += 2;
  }
  return 0;
}

}  // namespace

// Tightens only: a weaker value changes nothing, and one beyond the opposite bound by more than
// the tolerance sets the flag. The flag is not cleared here; that is up to the caller. An '='
// passes through both halves, so fixing a column with bounds 1 and 4 at 0 fails in the second.
int tightentrialbound(Model *model, TrialBounds *tb, int column, char sense, double value, int *infeasible) {
  double tol = model->env->FeasibilityTol;
  if (sense != '<') {
    if (value - tb->ub[column] > tol) {
      *infeasible = 1;
      return 0;
    }
    if (tb->lb[column] < value) {
      if (int rc = setbound(model, column, '>', value)) return rc;
      tb->lb[column] = value;
      record(tb, column, MARK_LOWER);
    }
    if (sense == '>') return 0;
  }
  if (value - tb->lb[column] < -tol) {
    *infeasible = 1;
    return 0;
  }
  if (tb->ub[column] > value) {
    if (int rc = setbound(model, column, '<', value)) return rc;
    tb->ub[column] = value;
    record(tb, column, MARK_UPPER);
  }
  return 0;
}

int trialbranchbound(Model *model, MipWork *mip, TrialBounds *tb, int column, char sense, double value,
                     int *infeasible, double *work) {
  double local = 0;
  if (!work) work = &local;
  Env *env = model->env;
  double tol = env->FeasibilityTol, itol = env->IntFeasTol;
  *infeasible = 0;
  if (int rc = tightentrialbound(model, tb, column, sense, value, infeasible); rc || *infeasible) return rc;
  const ProblemData *pd = mip && mip->model ? mip->model->pdata : nullptr;
  // An upper bound of zero or more leaves zero possible and says nothing to the SOS sets.
  bool makesnonzero = (sense == '>' && value > itol) || (sense == '<' && value < -itol);
  if (makesnonzero && pd && tb->sosstart) {
    for (int t = tb->sosstart[column]; t < tb->sosstart[column + 1]; t++) {
      if (int rc = sosstep(model, pd, tb, tb->sosof[t], column, itol, infeasible, work); rc || *infeasible)
        return rc;
    }
  }
  if (mip && mip->vtype && mip->vtype[column] == 'B') {
    if (int rc = cliquestep(model, mip->cliques, tb, column, value >= 0.5, tol, infeasible, work); rc || *infeasible)
      return rc;
  }
  // Runs last because it starts from the columns the earlier steps have listed.
  if (mip) {
    if (int rc = implicationstep(model, mip, tb, tol, infeasible, work); rc || *infeasible) return rc;
  }
  *infeasible = 0;
  return 0;
}

// After an error count is kept, so the call can be repeated: finished columns have no marks left
// and a bound already restored fails the comparison.
int undotrialbounds(Model *model, TrialBounds *tb, double *work) {
  for (int t = 0; t < tb->count; t++) {
    int c = tb->list[t];
    if ((tb->marks[c] & MARK_LOWER) && tb->lb[c] > tb->lb0[c]) {
      if (int rc = setbound(model, c, '>', tb->lb0[c])) return rc;
      tb->lb[c] = tb->lb0[c];
    }
    if ((tb->marks[c] & MARK_UPPER) && tb->ub[c] < tb->ub0[c]) {
      if (int rc = setbound(model, c, '<', tb->ub0[c])) return rc;
      tb->ub[c] = tb->ub0[c];
    }
    tb->marks[c] = 0;
  }
  if (work) *work += 6.0 * tb->count;
  tb->count = 0;
  return 0;
}

int newtrialbounds(Model *model, MipWork *mip, TrialBounds *tb) {
  Env *env = model->env;
  // Overwrites the pointers without freeing, so tb must not own arrays on entry. The nulls let
  // freetrialbounds clean up a partial allocation.
  std::memset(tb, 0, sizeof(*tb));
  int n = model->pdata ? model->pdata->numvars : 0;
  tb->n = n;
  if (n <= 0) return 0;
  size_t nn = static_cast<size_t>(n);
  tb->lb0 = envalloc<double>(env, nn);
  tb->ub0 = envalloc<double>(env, nn);
  tb->lb = envalloc<double>(env, nn);
  tb->ub = envalloc<double>(env, nn);
  tb->list = envalloc<int32_t>(env, nn);
  tb->marks = envzalloc<unsigned char>(env, nn);
  if (!tb->lb0 || !tb->ub0 || !tb->lb || !tb->ub || !tb->list || !tb->marks) {
    freetrialbounds(env, tb);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // These become the bounds every undo returns to, so no trial may be in force here.
  getvarlbs(model, 0, n, nullptr, tb->lb0);
  getvarubs(model, 0, n, nullptr, tb->ub0);
  std::memcpy(tb->lb, tb->lb0, sizeof(double) * nn);
  std::memcpy(tb->ub, tb->ub0, sizeof(double) * nn);
  // The SOS sets of each column, from the sets of the MIP's own model.
  const ProblemData *pd = mip && mip->model ? mip->model->pdata : nullptr;
  if (pd && pd->numsos > 0 && pd->sosbeg && pd->sosind) {
    int total = pd->sosbeg[pd->numsos];
    tb->sosstart = envzalloc<int32_t>(env, nn + 1);
    tb->sosof = envalloc<int32_t>(env, static_cast<size_t>(std::max(total, 1)));
    if (!tb->sosstart || !tb->sosof) {
      freetrialbounds(env, tb);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    // Counts go one slot late so that the prefix sum yields starts. Sets {0, 2} and {2, 1} give
    // counts 0 1 1 2, starts 0 1 2 4 and sosof 1 for column 1, 0 and 1 for column 2.
    for (int q = 0; q < total; q++)
      if (pd->sosind[q] >= 0 && pd->sosind[q] < n) tb->sosstart[pd->sosind[q] + 1]++;
    for (int j = 0; j < n; j++) tb->sosstart[j + 1] += tb->sosstart[j];
    int32_t *next = tb->list;   // the change list is free during set-up
    for (int j = 0; j < n; j++) next[j] = tb->sosstart[j];
    for (int s = 0; s < pd->numsos; s++)
      for (int q = pd->sosbeg[s]; q < pd->sosbeg[s + 1]; q++) {
        int k = pd->sosind[q];
        if (k >= 0 && k < n) tb->sosof[next[k]++] = s;
      }
  }
  return 0;
}

void freetrialbounds(Env *env, TrialBounds *tb) {
  envfreep(env, &tb->lb0);
  envfreep(env, &tb->ub0);
  envfreep(env, &tb->lb);
  envfreep(env, &tb->ub);
  envfreep(env, &tb->list);
  envfreep(env, &tb->marks);
  envfreep(env, &tb->sosstart);
  envfreep(env, &tb->sosof);
  // With no listed columns, a later undo does not reach into the freed arrays.
  tb->count = 0;
}

}  // namespace tvk
