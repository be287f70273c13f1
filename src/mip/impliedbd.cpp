// Variable-bound implications at MIP set-up: a binary at one value forces
// a bound on another column. They come from the rows and SOS constraints
// of the model (valid at every feasible point) and, with dual reductions
// on, from singleton columns that the objective pushes against their row
// (valid at some optimal point).
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Semi-continuous and semi-integer columns also take 0 outside their
// bounds: activities over the bounds say nothing about rows holding them.
bool semitype(char t) { return t == 'S' || t == 'N'; }

// 0 binaries or nothing but binaries: nothing to derive.
bool mixedcolumns(const MipWork *mip, int n) {
  int nb = 0;
  for (int j = 0; j < n; j++) nb += mip->vtype[j] == 'B';
  return nb > 0 && nb < n;
}

// The row-wise copy with every row's binary entries last, by decreasing
// magnitude.
int orderedrows(MipWork *mip, const RowMatrix **out, WorkCounter *counter) {
  ProblemData *pd = mip->model->pdata;
  if (int rc = getrowmatrix(mipenv(mip), pd, out)) return rc;
  if (!*out) return OOM;
  // Without rowfirstbin the rows are not sorted yet. The callers split each row there, nonbinary
  // entries before it and binaries from it on.
  if (!(*out)->rowfirstbin)
    if (int rc = sortmodelrows(mip->model, mip->vtype, counter)) return rc;
  return 0;
}

// One side of row i: sigma * (a.x) <= sigma * rhs.
int rowside(MipWork *mip, const RowMatrix *rm, int i, double sigma, WorkCounter *counter) {
  // D is the least activity and O the slack above it. A binary at its costly value uses up mag of
  // O, and what remains, O1, limits how far each nonbinary column can leave its cheap bound. For x
  // + 6b <= 10 with x in [0, 8], D = 0 and O = 10; b = 1 leaves O1 = 4, so x <= 4.
  const ProblemData *pd = mip->model->pdata;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  Env *env = mipenv(mip);
  int64_t b = rm->rowbeg[i], f = rm->rowfirstbin[i], e = rm->rowend[i];
  double w = 0;
  double D = minactivity(static_cast<int>(e - b), rm->rowind + b, rm->rowval + b, lb, ub, &w, sigma);
  workcounteradd(counter, w);
  // Without a finite least activity there is no slack to share out, and the row implies nothing.
  if (D <= -1e100) return 0;
  double O = sigma * pd->rhs[i] - D, K = 0;
  for (int64_t p = b; p < f; p++) {
    int j = rm->rowind[p];
    // K is the largest activity swing of a nonbinary column. A binary that leaves at least K of
    // slack cannot tighten a column, which the first test on mag below uses.
    K = std::max(K, (ub[j] - lb[j]) * std::fabs(rm->rowval[p]));
  }
  workcounteradd(counter, 5.0 * static_cast<double>(f - b));
  for (int64_t q = f; q < e && !implbdsfull(mip); q++) {
    int bin = rm->rowind[q];
    double ab = sigma * rm->rowval[q], mag = std::fabs(ab);
    workcounteradd(counter, 4.0);
    // A mag above O would rule out the binary's value altogether, which is no implication on
    // another column. Later binaries are smaller and may still fit, so the loop goes on.
    if (!(mag >= O - K + 1e-6) || ub[bin] - lb[bin] <= 1e-10 || !(mag < O + 1e-6)) continue;
    // mag may exceed O by up to the tolerance; clamping keeps W from passing the column's opposite
    // bound.
    double O1 = std::max(O - mag, 0.0);
    // The costly value is 1 for a positive coefficient and 0 for a negative one. In x - 10b <= 0
    // with x in [0, 10], D = -10 and O = 10, so b = 0 leaves no slack and gives x <= 0.
    int v = ab > 0 ? 1 : 0;
    for (int64_t p = b; p < f; p++) {
      int j = rm->rowind[p];
      double s = sigma * rm->rowval[p], l = lb[j], u = ub[j];
      workcounteradd(counter, 4.0);
      if (!((u - l) * std::fabs(s) > O1 + 1e-6)) continue;
      bool isint = mip->vtype[j] == 'I';
      if (s > 0) {
        double W = l + O1 / s;
        if (isint) W = std::floor(W + env->IntFeasTol);
        // A finite bound must cut off more than 5% of the range to be stored: on [0, 100] an upper
        // bound of 96 is dropped and 94 is kept.
        if (u >= 1e30 || u - W > 0.05 * (u - l))
          if (int rc = addimplbd(mip, bin, v, j, '<', W)) return rc;
      } else if (s < 0) {
        double W = u + O1 / s;
        if (isint) W = std::ceil(W - env->IntFeasTol);
        if (l <= -1e30 || W - l > 0.05 * (u - l))
          if (int rc = addimplbd(mip, bin, v, j, '>', W)) return rc;
      }
    }
  }
  return 0;
}

bool rowhassemi(const MipWork *mip, const RowMatrix *rm, int i) {
  for (int64_t p = rm->rowbeg[i]; p < rm->rowend[i]; p++)
    if (semitype(mip->vtype[rm->rowind[p]])) return true;
  return false;
}

int rowimplications(MipWork *mip, const RowMatrix *rm, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int i = 0; i < pd->numconstrs && !implbdsfull(mip); i++) {
    int64_t b = rm->rowbeg[i], f = rm->rowfirstbin[i], e = rm->rowend[i];
    double nnb = static_cast<double>(f - b), nbin = static_cast<double>(e - f);
    // The pairs of nonbinary and binary entries bound the work of a row; 400 by 250 is still
    // processed, 400 by 251 is not.
    if (nnb == 0 || nbin == 0 || nnb * nbin > 100000 || rowhassemi(mip, rm, i)) continue;
    // An equality is read as two inequalities, and each side counts only if its least activity is
    // finite.
    if (pd->sense[i] == '=') {
      double w = 0;
      int len = static_cast<int>(e - b);
      if (minactivity(len, rm->rowind + b, rm->rowval + b, lb, ub, &w, -1.0) > -1e100)
        if (int rc = rowside(mip, rm, i, -1.0, counter)) return rc;
      if (minactivity(len, rm->rowind + b, rm->rowval + b, lb, ub, &w, 1.0) > -1e100)
        if (int rc = rowside(mip, rm, i, 1.0, counter)) return rc;
      workcounteradd(counter, w);
    } else if (int rc = rowside(mip, rm, i, 1.0, counter)) {
      return rc;
    }
  }
  return 0;
}

// A binary member at 1 is nonzero, so the members outside its
// neighbourhood are 0.
int sosimplications(MipWork *mip, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int s = 0; s < pd->numsos && !implbdsfull(mip); s++) {
    int b = pd->sosbeg[s], e = pd->sosbeg[s + 1];
    if (e - b > 100000) continue;
    for (int k = b; k < e && !implbdsfull(mip); k++) {
      workcounteradd(counter, 2.0);
      int bin = pd->sosind[k];
      if (mip->vtype[bin] != 'B') continue;
      workcounteradd(counter, 4.0 * (e - b));
      for (int p = b; p < e; p++) {
        int j = pd->sosind[p];
        // In a type 2 set the direct neighbours may be nonzero as well: with a binary at position
        // 2 of 0 to 4, only positions 0 and 4 are forced to 0.
        if (mip->vtype[j] == 'B' || p == k || (pd->sostype[s] == 2 && (p == k - 1 || p == k + 1))) continue;
        // Being 0 takes two bounds, and one that is already 0 is not stored again.
        if (ub[j] != 0)
          if (int rc = addimplbd(mip, bin, 1, j, '<', 0.0)) return rc;
        if (lb[j] != 0)
          if (int rc = addimplbd(mip, bin, 1, j, '>', 0.0)) return rc;
      }
    }
  }
  return 0;
}

}  // namespace

int deriveimplbds(MipWork *mip, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  if (mixedcolumns(mip, pd->numvars)) {
    if (pd->numconstrs > 0) {
      const RowMatrix *rm = nullptr;
      if (int rc = orderedrows(mip, &rm, counter)) return rc;
      if (int rc = rowimplications(mip, rm, counter)) return rc;
    }
    if (int rc = sosimplications(mip, counter)) return rc;
  }
  // The clean-up also runs when there was nothing to derive; only an error skips it.
  return cleanimplbds(mip);
}

int dualimplbds(MipWork *mip, WorkCounter *counter) {
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  // The argument needs a column whose one row and linear cost are all that hold it. Other
  // constraint kinds or a nonlinear objective could hold it too, so any of them ends the
  // derivation.
  if (hasqobj(model) || pd->numqconstrs > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0 ||
      pd->numgenconstrs > 0 || isnonlinear(model) || pd->numsos > 0 || !mixedcolumns(mip, n) || pd->numconstrs == 0)
    return cleanimplbds(mip);
  Env *env = mipenv(mip);
  const RowMatrix *rm = nullptr;
  if (int rc = orderedrows(mip, &rm, counter)) return rc;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int j = 0; j < n && !implbdsfull(mip); j++) {
    char t = mip->vtype[j];
    if (t == 'B' || semitype(t) || pd->vlen[j] != 1) continue;
    int r = pd->vind[pd->vbeg[j]];
    double w = pd->vval[pd->vbeg[j]], c = pd->obj[j];
    double A = (ub[j] - lb[j]) * std::fabs(w);
    // With c * w < 0 the cost improves as the column raises the row's activity, so only the row or
    // its own bound stops it.
    if (!(std::fabs(c) > 1e-6) || pd->sense[r] == '=' || !(A >= 1e-4) || !(std::fabs(w) >= 1e-6) || !(c * w < 0))
      continue;
    if (rowhassemi(mip, rm, r)) continue;
    int64_t b = rm->rowbeg[r], f = rm->rowfirstbin[r], e = rm->rowend[r];
    double wk = 0;
    double M = -minactivity(static_cast<int>(e - b), rm->rowind + b, rm->rowval + b, lb, ub, &wk, -1.0);
    workcounteradd(counter, wk);
    // M is the greatest activity of the row; if it is unbounded, no room for the column can be
    // guaranteed.
    if (!(M < 1e12)) continue;
    bool cont = t == 'C';
    for (int64_t q = f; q < e; q++) {
      int bin = rm->rowind[q];
      double a = rm->rowval[q];
      workcounteradd(counter, 6.0);
      // E is the room the column surely has beyond its unfavoured bound, whatever the other
      // columns do, once the binary takes the value that lowers the activity. For x + y + 10b <=
      // 12 with x in [0, 8], y in [0, 6] and negative cost on x, M = 24 and b = 0 gives E = 8 + 12
      // - 14 = 6, so x >= 6.
      double E = A + pd->rhs[r] - (M - std::fabs(a));
      // Binaries come by decreasing magnitude, so E only shrinks from here and the rest of the row
      // can be dropped.
      if (E < 0.1 * A) break;
      if (lb[bin] != 0.0 || ub[bin] != 1.0) continue;
      int v = a < 0 ? 1 : 0;
      if (w < 0) {
        double J = ub[j] - E / std::fabs(w);
        // Rounding goes toward the weaker bound, opposite to rowside: an integer column with room
        // down to 2.5 can only reach 3.
        if (!cont) J = std::ceil(J - env->IntFeasTol);
        // E may exceed the column's whole range A; the bound then stops at the column's own.
        if (int rc = addimplbd(mip, bin, v, j, '<', std::max(J, lb[j]))) return rc;
      } else {
        double F = lb[j] + E / w;
        if (!cont) F = std::floor(F + env->IntFeasTol);
        if (int rc = addimplbd(mip, bin, v, j, '>', std::min(F, ub[j]))) return rc;
      }
    }
  }
  return cleanimplbds(mip);
}

}  // namespace tvk
