// The checks a candidate MIP solution passes besides bounds, rows and
// integrality: the lazy rows (crushed into the pool's lazy lists or kept in
// the original space when presolve cannot express them), the MIPSOL
// callback, the small-violation test and the rounding test.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/callerrow.h"
#include "mip/lazy.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/pdata.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "presolve/rowcrush.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Decides whether a candidate solution survives the lazy rows and the user's callback, and stores
// those rows in the form the test needs. A new row is mapped to the presolved space when possible
// and otherwise kept over the original columns, so a check may need the candidate in both spaces.
// The stored lists are scanned first, then the lazy constraints are separated, and the callback
// runs only for a candidate that passed so far. Separate helpers judge how far a solution or its
// rounded copy violates the rows.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The violation is multiplied by the cut's scale before the comparison: a violation of 3e-6 with
// scale 0.5 counts as 1.5e-6 and still exceeds a tol of 1e-6.
bool listviolated(const CutList *list, const double *x, int outsiderelax, double tol) {
  for (int k = 0; k < list->count; k++) {
    const CutRec *c = list->cuts[k];
    // With outsiderelax set, cuts that have a position in the relaxation (relpos 0 or more) are
    // passed over.
    if (outsiderelax && c->relpos >= 0) continue;
    if (getcutviol(c, x) * c->scale > tol) return true;
  }
  return false;
}

bool sameline(const CutRec *a, const CutRec *b) { return cutsequal(a, b) != 0; }

// The list is created with the first row. The cut is built before the duplicate search because the
// comparison works on finished cuts; a duplicate is freed and reported as success. Once appended,
// the cut belongs to the list.
int keeporiginal(MipWork *mip, int len, const int32_t *ind, const double *val, char sense, double rhs, int level,
                 int type, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (!mip->origlazy) {
    mip->origlazy = envzalloc<CutList>(env, 1);
    if (!mip->origlazy) return OOM;
    initcutlist(mip->origlazy);
  }
  CutRec *cut = nullptr;
  if (int rc = newcut(mip, &cut, len, ind, val, sense, type, 0, rhs, 1.0, 0, 1, counter)) return rc;
  cut->lazylevel = level;
  for (int k = 0; k < mip->origlazy->count; k++)
    if (sameline(mip->origlazy->cuts[k], cut)) {
      freecut(env, &cut);
      return 0;
    }
  int rc = appendcut(env, mip->origlazy, cut);
  if (rc) freecut(env, &cut);
  return rc;
}

}  // namespace

// Both limits must hold. With both tolerances at 1e-6 the limit is 1e-5, so v = 8e-6 with iv =
// 2e-5 gives 0.
int isviolsmall(Env *env, double v, double iv) {
  return v <= 10 * env->FeasibilityTol && iv <= 10 * env->IntFeasTol ? 1 : 0;
}

int addlazyrow(MipWork *mip, int len, const int32_t *ind, const double *val, char sense, double rhs, int level,
               int type, WorkCounter *counter) {
  Env *env = mipenv(mip);
  MipBuf<double> vals(env);
  if (!vals.alloc(static_cast<size_t>(len) + 1, 0.0)) return OOM;
  // A '>' row is negated into a '<' row, so x + 2y >= 3 is held as -x - 2y <= -3. Both forms of
  // the same row then meet in the duplicate test.
  double sign = sense == '>' ? -1.0 : 1.0;
  char s = sense == '>' ? '<' : sense;
  for (int k = 0; k < len; k++) vals[k] = sign * val[k];
  CallerRow row(env);
  int rc = crushcallerrow(mip, len, ind, vals.p, sign * rhs, nullptr, nullptr, &row);
  // A row that lost all its columns goes to the original-space list as well, since an empty cut
  // could no longer reject a solution by its columns.
  if (rc == ROWCRUSH_REFUSED || (!rc && row.count == 0 && len > 0))
    return keeporiginal(mip, len, ind, vals.p, s, sign * rhs, level, type, counter);
  if (rc) return rc;
  int outcnt = row.count;
  double r = row.rhs;
  const int32_t *outcols = row.cols.p;
  const double *outvals = row.vals.p;
  if (!mip->cutpool) return TVK_ERROR_DATA_NOT_AVAILABLE;
  CutRec *cut = nullptr;
  if ((rc = newcut(mip, &cut, outcnt, outcols, outvals, s, type, 0, r, 1.0, 0, 1, counter))) return rc;
  cut->lazylevel = level;
  // Rows already in the list went through this call before they were appended, so the comparison
  // has to come after it.
  normalizecut(cut, mip->vtype);
  CutList *list = type == CUT_MODELLAZY ? &mip->cutpool->modellazy : &mip->cutpool->lazylist;
  for (int k = 0; k < list->count; k++)
    if (sameline(list->cuts[k], cut)) {
      freecut(env, &cut);
      return 0;
    }
  rc = appendcut(env, list, cut);
  if (rc) freecut(env, &cut);
  return rc;
}

int lazylistviolated(MipWork *mip, const double *x, const double *orig, int outsiderelax, double tol, int *violated,
                     WorkCounter *counter) {
  *violated = 0;
  if (mip->cutpool && listviolated(&mip->cutpool->lazylist, x, outsiderelax, tol)) {
    *violated = 1;
    return 0;
  }
  if (!mip->origlazy || mip->origlazy->count == 0) return 0;
  Env *env = mipenv(mip);
  MipBuf<double> back(env);
  if (!orig) {
    int n = mip->model->pdata->numvars;
    // The buffer must hold either space, as presolve can leave fewer columns than the original
    // model has.
    int on = mip->presolve ? mip->presolve->origcols : n;
    if (!back.alloc(static_cast<size_t>(std::max(on, n)) + 1, 0.0)) return OOM;
    if (mip->presolve) {
      if (int rc = uncrushsolrec(env, mip->presolve, x, back.p, on)) return rc;
    } else {
      std::memcpy(back.p, x, sizeof(double) * static_cast<size_t>(n));
    }
    orig = back.p;
  }
  // Rows kept in the original space have no place in the presolved relaxation, so outsiderelax is
  // not applied to them.
  if (counter) counter->work += static_cast<double>(mip->origlazy->nonzeros);
  *violated = listviolated(mip->origlazy, orig, 0, tol) ? 1 : 0;
  return 0;
}

int cbchecksol(Model *model, MipWork *mip, const double *x, int *accepted, WorkCounter *counter) {
  *accepted = 1;
  Env *env = model->env;
  // Without a MIP record and without a callback nobody can object, and the solution stays
  // accepted.
  if (!mip && !hasactivecallback(env)) return 0;
  double work = counter ? counter->work : 0.0;
  int rc = invokecbmipsol(env, mip ? mip->top : nullptr, x, nullptr, 0, 0, &work);
  if (rc) return rc;
  // The callback refuses a solution by adding rows; no violation is computed here.
  if (env->cbdata && env->cbdata->rowsadded > 0) *accepted = 0;
  return 0;
}

// Runs the tests in order and stops at the first violation, so the callback does not see a
// solution that a stored row already rejects. A nonzero return is an error and leaves rejected at
// 0.
int checksollazy(MipWork *mip, const double *x, const double *topx, const double *orig, int cbflag, int lazyflag,
                 int source, int *rejected, WorkCounter *counter) {
  *rejected = 0;
  Env *env = mipenv(mip);
  double tol = env->FeasibilityTol;
  int v = 0;
  // The original vector fits the top record only. A record below it passes null and has x mapped
  // back through its own presolve.
  if (int rc = lazylistviolated(mip, x, mip == mip->top ? orig : nullptr, lazyflag, tol, &v, counter)) return rc;
  MipWork *T = mip->top ? mip->top : mip;
  if (!v && T != mip && topx)
    if (int rc = lazylistviolated(T, topx, orig, lazyflag, tol, &v, counter)) return rc;
  if (!v)
    if (int rc = seplazyconstrs(mip, x, 0, 0, &v)) return rc;
  if (!v && cbflag) {
    double work = counter ? counter->work : 0.0;
    if (int rc = invokecbmipsol(env, T, topx ? topx : x, orig, source, 0, &work)) return rc;
    // The callback may have added lazy rows that cut off this very solution, so the lists are
    // scanned a second time.
    if (int rc = lazylistviolated(mip, x, mip == T ? orig : nullptr, lazyflag, tol, &v, counter)) return rc;
  }
  *rejected = v;
  return 0;
}

// Compares row activities at x and at its rounded copy to find columns whose rounding does harm.
// For 1000x - y <= 0 with integer x = 0.9999999 and continuous y = 999.9999, the activity is 0 at
// x but 0.0001 after rounding.
int roundingviolation(MipWork *mip, const double *x, const double *lb, const double *ub, int *count, int32_t *cols,
                      double *largest) {
  *largest = 0;
  if (count) *count = 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  MipBuf<double> ar(env), ax(env);
  if (!ar.alloc(static_cast<size_t>(m) + 1, 0.0) || !ax.alloc(static_cast<size_t>(m) + 1, 0.0)) return OOM;
  auto rounded = [&](int j) { return mip->vtype[j] != 'C' ? std::floor(x[j] + 0.5) : x[j]; };
  for (int j = 0; j < n; j++) {
    double r = rounded(j);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      ar[static_cast<size_t>(pd->vind[e])] += pd->vval[e] * r;
      ax[static_cast<size_t>(pd->vind[e])] += pd->vval[e] * x[j];
    }
  }
  MipBuf<char> bad(env);
  if (!bad.alloc(static_cast<size_t>(m) + 1, 0)) return OOM;
  double trickle = env->TORV_PAR_TRICKLETOL;
  for (int i = 0; i < m; i++) {
    // '>' rows may be stored negated, as '<' rows.
    bool atmost = pd->sense[i] == '<' || (pd->sense[i] == '>' && pd->gtmarker != 0);
    auto viol = [&](double a) {
      // The sign makes d positive when the row is violated: a '>' row stored as given with rhs 4
      // and activity 3 gives 1.
      double d = atmost || pd->sense[i] == '=' ? a - pd->rhs[i] : pd->rhs[i] - a;
      return pd->sense[i] == '=' ? std::fabs(d) : std::max(d, 0.0);
    };
    double vr = viol(ar[static_cast<size_t>(i)]), vx = viol(ax[static_cast<size_t>(i)]);
    *largest = std::max(*largest, vr);
    // Rows already violated at x are not blamed on rounding.
    bad[static_cast<size_t>(i)] = vr > trickle && !(vx > trickle);
  }
  // largest is complete at this point, so callers that want only that value can pass null for cols
  // or count.
  if (!cols || !count) return 0;
  for (int j = 0; j < n; j++) {
    if (mip->vtype[j] == 'C' || std::fabs(x[j] - std::floor(x[j] + 0.5)) <= 1e-13) continue;
    // Columns at or beyond a given bound are left out.
    if ((lb && !(x[j] > lb[j])) || (ub && !(x[j] < ub[j]))) continue;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (bad[static_cast<size_t>(pd->vind[e])]) {
        // The break reports a column once however many bad rows it touches, so cols needs room for
        // at most n entries.
        cols[(*count)++] = j;
        break;
      }
  }
  return 0;
}

}  // namespace tvk
