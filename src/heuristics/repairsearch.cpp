#include "heuristics/repairsearch.h"

#include <cmath>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "heuristics/movekernel.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double SLACKTOL = 1e-6;
constexpr double ZEROTOL = 1e-10;

inline bool isintcol(char t) { return t == 'B' || t == 'I'; }
// Semi-continuous and semi-integer columns have a gap in their domain that
// single moves do not respect: they are never moved.
inline bool issemicol(char t) { return t == 'S' || t == 'N'; }

// A step of an integer column: away from zero in an inequality row; in an
// equality row only an integral step is kept (0 otherwise, which is never
// tried).
double intstep(double step, bool equality) {
  if (equality) {
    double r = std::round(step);
    return std::fabs(step - r) <= ZEROTOL ? r : 0.0;
  }
  return step > 0 ? std::ceil(step - ZEROTOL) : std::floor(step + ZEROTOL);
}

struct Search {
  MipWork *mip;
  const ProblemData *pd;
  const double *lb, *ub;
  double *x, *rowslack, *qslack, *nlres;
  int32_t *counts, *firsts;
  int *movecount;
  int32_t *movecols;
  double *movesteps;
  double *objacc;
  WorkCounter *work;

  // Tries one candidate move; applies and records it when it is accepted.
  bool trymove(int j, double step) {
    if (step == 0 || issemicol(mip->vtype[j])) return false;
    if (!ismovefeasible2(mip, lb, ub, x, rowslack, qslack, nlres, counts, *objacc, step, firsts, j, work))
      return false;
    applymove(mip, objacc, x, rowslack, qslack, nlres, counts, firsts, step, movecount, movecols, movesteps, j,
              work);
    return true;
  }

  bool repairrow(const RowMatrix *rm, int i) {
    bool eq = pd->sense[i] == '=';
    double s = rowslack[i];
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      workcounteradd(work, 15);
      int j = rm->rowind[e];
      double step = s / rm->rowval[e];
      if (isintcol(mip->vtype[j])) step = intstep(step, eq);
      if (trymove(j, step)) return true;
    }
    return false;
  }

  // The gradient of quadratic row c over its columns (grad, the squares in
  // diag), the columns in the order their entries are met (idx).
  int quadgradient(int c, double *grad, double *diag, int32_t *idx) {
    int count = 0;
    auto touch = [&](int j) {
      if (grad[j] == 0 && diag[j] == 0) {
        grad[j] = 1e-200;
        idx[count++] = j;
      }
    };
    auto linear = [&](int j, double v) {
      workcounteradd(work, 4);
      touch(j);
      grad[j] += v;
    };
    auto product = [&](int a, int b, double v) {
      workcounteradd(work, 6);
      touch(a);
      touch(b);
      if (a == b) {
        diag[a] += v;
      } else {
        grad[a] += v * x[b];
        grad[b] += v * x[a];
      }
    };
    int q = pd->numqconstrs;
    if (c < q) {
      for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++) linear(pd->qclind[t], pd->qclval[t]);
      for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1]; t++) product(pd->qcqrow[t], pd->qcqcol[t], pd->qcqval[t]);
    } else {
      int k = c - q;
      for (int t = pd->bilinbeg[k]; t < pd->bilinbeg[k + 1]; t++) linear(pd->bilinind[t], pd->bilinval[t]);
      product(pd->bilinvar1[k], pd->bilinvar2[k], pd->bilincoef[k]);
    }
    return count;
  }

  bool repairquad(int c, double *grad, double *diag, int32_t *idx) {
    char sense = mip->qcsense[c];
    int count = quadgradient(c, grad, diag, idx);
    bool done = false;
    for (int r = 0; r < count && !done; r++) {
      int j = idx[r];
      double t1 = 0, t2 = 0;
      int kind = 0;
      quadstep(sense, x[j], qslack[c], diag[j], grad[j], &t1, &t2, &kind);
      double steps[2] = {t1 >= 1e100 ? 0.0 : t1, t2 >= 1e100 ? 0.0 : t2};
      for (double &t : steps)
        if (isintcol(mip->vtype[j])) t = intstep(t, sense == '=');
      for (int h = 0; h < 2 && !done; h++) done = trymove(j, steps[h]);
    }
    for (int r = 0; r < count; r++) grad[idx[r]] = diag[idx[r]] = 0;
    return done;
  }

  bool repairsos(int k) {
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
      if (!sosviolated(mip->model, x, counts, firsts, k, work)) return true;
      workcounteradd(work, 15);
      int j = pd->sosind[t];
      if (std::fabs(x[j]) > ZEROTOL) trymove(j, -x[j]);
    }
    return !sosviolated(mip->model, x, counts, firsts, k, work);
  }
};

}  // namespace

int repairmoves(MipWork *mip, int nitems, const int32_t *items, double *x, double *rowslack, double *qslack,
                double *nlres, int32_t *counts, double budget, int32_t *firsts, double *grad, double *diag,
                int32_t *idx, int *movecount, int32_t *movecols, double *movesteps, double *objacc,
                WorkCounter *work) {
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  WorkCounter local{};
  if (!work) {
    workcounterinit(&local, 0);
    work = &local;
  }
  WorkTimer timer;
  worktimerinitstart(&timer, work, 0);
  worktimersetbudget(&timer, budget);
  *movecount = 0;
  Search s{mip, pd, getgloballb(mip), getglobalub(mip), x, rowslack, qslack, nlres, counts, firsts,
           movecount, movecols, movesteps, objacc, work};
  const RowMatrix *rm = nullptr;
  bool ok = !getrowmatrix(model->env, model->pdata, &rm) && rm;
  int m = pd->numconstrs, nq = pd->numqconstrs + pd->numbilinear, ns = pd->numsos;
  for (int r = 0; r < nitems && ok; r++) {
    workcounteradd(work, 6);
    if (worktimerbudgetspent(&timer, work)) {
      ok = false;
      break;
    }
    int item = items[r];
    if (item < m) {
      if (rowslackbroken(pd, item, rowslack[item])) ok = s.repairrow(rm, item);
    } else if (item < m + nq) {
      int c = item - m;
      if (quadslackbroken(mip->qcsense[c], qslack[c])) ok = s.repairquad(c, grad, diag, idx);
    } else if (item < m + nq + ns) {
      int k = item - m - nq;
      if (sosviolated(model, x, counts, firsts, k, work)) ok = s.repairsos(k);
    } else {
      // Nonlinear records cannot be part of a MIP record yet; the move of
      // the resultant or the inverse step of the argument would repair
      // one here. A listed record is left unrepaired.
      ok = false;
    }
  }
  worktimerstop(&timer, work);
  // Put the move state back, last move first.
  for (int r = *movecount - 1; r >= 0; r--) {
    workcounteradd(work, 2);
    applymove(mip, nullptr, x, rowslack, qslack, nlres, counts, firsts, -movesteps[r], nullptr, nullptr, nullptr,
              movecols[r], work);
  }
  if (!ok) {
    *movecount = -1;
    return 1;
  }
  return 0;
}

}  // namespace tvk
