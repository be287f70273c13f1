/*
 * Judges and applies steps of a single column against slack and count arrays that the caller owns,
 * so a step costs work on that column's entries rather than on the whole model. sosstate fills the
 * SOS counts and first positions from a point, both feasibility entries run movefeasible on them,
 * and applymove then shifts the same arrays along with x. The answers hold only while those arrays
 * match x, so x must not be changed behind their back. Nonzero members and quadratic rows are
 * found through the column lists that colmaps fetches. quadstep stands apart: it works on plain
 * numbers and touches no state.
 */
#include "heuristics/movekernel.h"

#include <cmath>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double SLACKTOL = 1e-6;  // a slack is violated beyond this
constexpr double ZEROTOL = 1e-10;
constexpr double UNDEF = 1e101;

// The column-wise SOS and quadratic-row lists of the record's model, null
// when they cannot be built.
const RowMatrix *colmaps(Model *model) {
  const RowMatrix *rm = nullptr;
  if (getrowmatrix(model->env, model->pdata, &rm)) return nullptr;
  return rm;
}

inline bool hasquadrows(const ProblemData *pd) { return pd->numqconstrs + pd->numbilinear > 0; }


// The counting, judging and updating code must share this one tolerance, or counts would drift
// from what x shows.
inline double inttolof(Model *model) { return model->env->IntFeasTol; }

// Position of column j among the members of SOS k, -1 when absent.
int memberpos(const ProblemData *pd, int k, int j, WorkCounter *work) {
  for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
    workcounteradd(work, 2);
    // The position is relative to the start of the SOS, the same unit that firsts holds.
    if (pd->sosind[t] == j) return t - pd->sosbeg[k];
  }
  return -1;
}

// The first nonzero member position of SOS k (cached in firsts when given),
// -1 when it has none.
int firstnonzero(const ProblemData *pd, const double *x, int32_t *firsts, int k, double tol, WorkCounter *work) {
  // A cached position is trusted without looking at x; -1 means unknown as well as none, and leads
  // to a fresh scan.
  if (firsts && firsts[k] >= 0) return firsts[k];
  int first = -1;
  for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
    workcounteradd(work, 2);
    if (std::fabs(x[pd->sosind[t]]) > tol) {
      first = t - pd->sosbeg[k];
      break;
    }
  }
  if (firsts && pd->sostype[k] == 2) firsts[k] = first;
  return first;
}

// The change of quadratic row entry e of column j (partner, coefficient)
// when x_j moves by step.
inline double quadentrychange(const RowMatrix *rm, const double *x, int j, int64_t e, double step) {
  int k = rm->qpartner[e];
  double v = rm->qcoef[e];
  if (k < 0) return v * step;
  // The square needs the full difference: v = 2, x_j = 3 and step 1 give 2 * (16 - 9) = 14.
  if (k == j) return v * ((x[j] + step) * (x[j] + step) - x[j] * x[j]);
  return v * x[k] * step;
}

// Runs the cheap tests first and leaves at the first failure; x and the slacks are only read,
// though firsts may gain a cached position. rowslack is read for every linear entry of the column,
// so it must be given if the column has any.
bool movefeasible(MipWork *mip, const double *lb, const double *ub, const double *x, const double *rowslack,
                  const double *qslack, const int32_t *counts, double bound, double step, int32_t *firsts, int j,
                  WorkCounter *work) {
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  double nx = x[j] + step;
  if (lb && nx < lb[j] - SLACKTOL) return false;
  if (ub && nx > ub[j] + SLACKTOL) return false;
  // The improvement must be strict: bound 2 with a change of -2 gives 0 and is rejected.
  if (bound > -1e100 && !(bound + objdelta(mip, x, j, step, work) < -SLACKTOL)) return false;
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    workcounteradd(work, 4);
    int i = pd->vind[e];
    if (rowslackbroken(pd, i, rowslack[i] - step * pd->vval[e])) return false;
  }
  bool quad = hasquadrows(pd) && qslack;
  bool sos = pd->numsos > 0 && counts;
  if (!quad && !sos) return true;
  const RowMatrix *rm = colmaps(model);
  // Without the lists neither quadratic rows nor SOS can be judged, so the move counts as
  // infeasible.
  if (!rm) return false;
  if (quad) {
    // Entries of one row may be several (linear part, square, products):
    // the change of each row is summed before it is tested.
    for (int64_t e = rm->qstart[j]; e < rm->qstart[j + 1]; e++) {
      int c = rm->qconstr[e];
      bool seen = false;
      // A row is tested once, at its first entry, because the sum below starts at e and a later
      // entry would give only part of it. With slack 2 in a '<' row, changes of 5 and -4 leave
      // slack 1, while 5 alone would leave -3.
      for (int64_t f = rm->qstart[j]; f < e && !seen; f++) seen = rm->qconstr[f] == c;
      if (seen) continue;
      double change = 0;
      for (int64_t f = e; f < rm->qstart[j + 1]; f++) {
        workcounteradd(work, 5);
        if (rm->qconstr[f] == c) change += quadentrychange(rm, x, j, f, step);
      }
      if (quadslackbroken(mip->qcsense[c], qslack[c] - change)) return false;
    }
  }
  // Nonlinear records cannot be part of a MIP record yet, so the residual
  // tests of their resultants and arguments have nothing to look at.
  double tol = inttolof(model);
  // Only a column that leaves zero can add a nonzero to an SOS, so other moves skip this test.
  if (sos && std::fabs(x[j]) <= tol && std::fabs(nx) > tol) {
    for (int32_t t = rm->sosstart[j]; t < rm->sosstart[j + 1]; t++) {
      workcounteradd(work, 4);
      int k = rm->soslist[t];
      int type = pd->sostype[k];
      if (counts[k] >= type) return false;
      // With one nonzero present, a type 2 set accepts j only right beside it: first at position 3
      // allows positions 2 and 4.
      if (type == 2 && counts[k] == 1) {
        int first = firstnonzero(pd, x, firsts, k, tol, work);
        int pos = memberpos(pd, k, j, work);
        if (first < 0 || pos < 0 || (pos != first - 1 && pos != first + 1)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// Solves for the new value y = x + t and subtracts x again, so the roots are steps, not column
// values.
void quadstep(char sense, double x, double slack, double c, double d, double *t1, double *t2, int *kind) {
  *t1 = *t2 = UNDEF;
  *kind = 0;
  // Without a square term the change is d * t: slack 6 and d = 2 in a '<' row give t1 = 3 and kind
  // -1, as larger steps break the row.
  if (std::fabs(c) <= ZEROTOL) {
    if (std::fabs(d) <= ZEROTOL) return;
    *t1 = slack / d;
    if (sense == '=') *kind = 2;
    else if ((sense == '<') == (d > 0)) *kind = -1;
    else *kind = 1;
    return;
  }
  double g = -d / (2 * c);
  // c = 1, d = 0, x = 1 and slack 3 give g = 0 and D = 4, hence the steps -3 and 1; a '<' row then
  // gets kind 3.
  double D = g * g + x * x + (d / c) * x + slack / c;
  if (D < -ZEROTOL) return;
  if (D > ZEROTOL) {
    double r = std::sqrt(D);
    *t1 = g - r - x;
    *t2 = g + r - x;
    if (sense == '=') *kind = 5;
    else if ((sense == '<') == (c > 0)) *kind = 3;
    else *kind = 4;
    return;
  }
  // Here the parabola only touches the limit, from the feasible side for these senses, so no step
  // can break the row and kind stays 0.
  if ((sense == '>' && c > 0) || (sense == '<' && c < 0)) return;
  *kind = 2;
  *t1 = g - x;
}

double objdelta(MipWork *mip, const double *x, int j, double step, WorkCounter *work) {
  const ProblemData *pd = mip->model->pdata;
  double d = pd->obj[j] * step;
  // Half the diagonal times the change of the square: entry 4, x_j = 2 and step 1 give 0.5 * 4 * 5
  // = 10.
  if (mip->qdiag) d += 0.5 * mip->qdiag[j] * (2 * x[j] * step + step * step);
  if (mip->qstart) {
    double s = 0;
    // The sum is linear in the step, which is exact only for entries that pair j with another
    // column.
    for (int64_t e = mip->qstart[j]; e < mip->qstart[j + 1]; e++) s += mip->qvalue[e] * x[mip->qindex[e]];
    workcounteradd(work, 3.0 * static_cast<double>(mip->qstart[j + 1] - mip->qstart[j]));
    d += s * step;
  }
  return d;
}

void sosstate(Model *model, const double *x, int32_t *counts, int32_t *firsts, int stopfirst, int *violated,
              WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  double tol = inttolof(model);
  if (violated) *violated = 0;
  for (int k = 0; k < pd->numsos; k++) {
    workcounteradd(work, 5);
    int type = pd->sostype[k];
    int count = 0, first = -1;
    bool bad = false;
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
      workcounteradd(work, 2);
      if (std::fabs(x[pd->sosind[t]]) <= tol) continue;
      int pos = t - pd->sosbeg[k];
      // Distance is measured from the first nonzero: type 2 accepts positions 0 and 1 but not 0
      // and 2, and type 1 accepts no second nonzero.
      if (first < 0) first = pos;
      else if (pos - first >= type) bad = true;
      count++;
    }
    counts[k] = count;
    if (firsts) firsts[k] = type == 2 ? first : -1;
    if (bad && violated) {
      *violated = 1;
      if (stopfirst) {
        // The SOS not reached keep no stale counts.
        for (int r = k + 1; r < pd->numsos; r++) {
          counts[r] = 0;
          if (firsts) firsts[r] = -1;
        }
        return;
      }
    }
  }
}

// This entry and ismovefeasible2 give the same answer, so a change in movefeasible reaches the
// callers of both.
int ismovefeasible(MipWork *mip, const double *lb, const double *ub, const double *x, const double *rowslack,
                   const double *qslack, const double *, const int32_t *counts, double bound, double step,
                   int32_t *firsts, int j, WorkCounter *work) {
  return movefeasible(mip, lb, ub, x, rowslack, qslack, counts, bound, step, firsts, j, work) ? 1 : 0;
}

int ismovefeasible2(MipWork *mip, const double *lb, const double *ub, const double *x, const double *rowslack,
                    const double *qslack, const double *, const int32_t *counts, double bound, double step,
                    int32_t *firsts, int j, WorkCounter *work) {
  return movefeasible(mip, lb, ub, x, rowslack, qslack, counts, bound, step, firsts, j, work) ? 1 : 0;
}

// Does not test feasibility. Applying the opposite step restores x, the objective and the slacks
// up to rounding, but a first position may come back as -1 and be searched again on demand.
void applymove(MipWork *mip, double *obj, double *x, double *rowslack, double *qslack, double *, int32_t *counts,
               int32_t *firsts, double step, int *movecount, int32_t *movecols, double *movesteps, int j,
               WorkCounter *work) {
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  if (movecount && movecols && movesteps) {
    movecols[*movecount] = j;
    movesteps[*movecount] = step;
    (*movecount)++;
  }
  // Must precede the update of x, since objdelta reads the old x_j.
  if (obj) *obj += objdelta(mip, x, j, step, work);
  const RowMatrix *rm = (hasquadrows(pd) && qslack) || (pd->numsos > 0 && counts) ? colmaps(model) : nullptr;
  if (rm && hasquadrows(pd) && qslack) {
    // Changes use x_j before the move.
    for (int64_t e = rm->qstart[j]; e < rm->qstart[j + 1]; e++) {
      workcounteradd(work, 4);
      qslack[rm->qconstr[e]] -= quadentrychange(rm, x, j, e, step);
    }
  }
  double tol = inttolof(model);
  bool waszero = std::fabs(x[j]) <= tol;
  x[j] += step;
  bool iszero = std::fabs(x[j]) <= tol;
  if (rowslack) {
    workcounteradd(work, 6);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      workcounteradd(work, 3);
      // Slack is right-hand side minus activity, so it falls by what the activity gains.
      rowslack[pd->vind[e]] -= step * pd->vval[e];
    }
  }
  // Counts change only when the column crosses the zero tolerance; a move from 1 to 2 leaves them
  // alone.
  if (rm && pd->numsos > 0 && counts && waszero != iszero) {
    for (int32_t t = rm->sosstart[j]; t < rm->sosstart[j + 1]; t++) {
      int k = rm->soslist[t];
      if (waszero) {
        workcounteradd(work, 2);
        counts[k]++;
        // A known first position moves up to j when j comes before it.
        if (firsts && firsts[k] >= 0) {
          int pos = memberpos(pd, k, j, work);
          if (pos >= 0 && pos < firsts[k]) firsts[k] = pos;
        }
      } else {
        workcounteradd(work, 3);
        counts[k]--;
        // When j was the first nonzero its successor is unknown, so the cache is cleared and
        // firstnonzero rescans when next asked.
        if (firsts && firsts[k] >= 0 && pd->sosind[pd->sosbeg[k] + firsts[k]] == j) firsts[k] = -1;
      }
    }
  }
  // Nonlinear records cannot be part of a MIP record yet: no residual to
  // update.
}

// Relies on counts and firsts being current for x.
int sosviolated(Model *model, const double *x, const int32_t *counts, int32_t *firsts, int k, WorkCounter *work) {
  const ProblemData *pd = model->pdata;
  int type = pd->sostype[k];
  if (counts[k] > type) return 1;
  // Zero or one nonzero cannot break adjacency, so only a type 2 set with exactly two needs a look
  // at x.
  if (type != 2 || counts[k] != 2) return 0;
  double tol = inttolof(model);
  int first = firstnonzero(pd, x, firsts, k, tol, work);
  int next = pd->sosbeg[k] + first + 1;
  workcounteradd(work, 2);
  // Two nonzeros are counted here, so a first one in the last place has no right neighbour and the
  // set is reported as violated.
  if (first < 0 || next >= pd->sosbeg[k + 1]) return 1;
  return std::fabs(x[pd->sosind[next]]) > tol ? 0 : 1;
}

}  // namespace tvk
