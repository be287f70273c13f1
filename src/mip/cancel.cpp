// Cancellation rows. Rows are matched through their sparsest columns: for
// the row being examined, every partner row of (nearly) equal length that
// shares a column offers a multiplier that cancels that column, and each
// further shared column either confirms one of at most three multipliers
// or not. A partner whose best multiplier cancels all but at most two
// entries of the combination gives a short implied row.
#include "mip/cancel.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/rowbds.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
// A slot of the dense array that holds a column of row p only.
constexpr double PARTNER_ONLY = 1e100;

// The entries of a row: all of them up to its end, and its inner part up
// to its inner end.
struct RowSpan {
  int64_t beg, inner, end;
};

RowSpan rowspan(const RowMatrix *rm, int r) {
  int64_t e1 = rm->rowend[r], e2 = rm->rowendcopy ? rm->rowendcopy[r] : e1;
  return {rm->rowbeg[r], std::min(e1, e2), std::max(e1, e2)};
}

// The largest multiplier magnitude a pair may use.
double multiplierlimit(int focus) {
  switch (focus) {
    case 1: return 1e4;
    case 2: return 100.0;
    case 3: return 1.0;
    default: return 1e6;
  }
}

// Up to three multipliers of one partner with their match counts, the
// partner's touch count and whether it is on the touched list.
struct Partner {
  double lambda[3];
  int32_t count[3];
  int32_t touch;
};

}  // namespace

int cancelrowpair(MipWork *mip, int32_t *ind, double *val, double *dense, int i, int p, int *rowsadded,
                  int *bdchanges, double a, double b, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  const RowSpan ri = rowspan(rm, i), rp = rowspan(rm, p);
  const int32_t *rind = rm->rowind;
  const double *rval = rm->rowval;
  int cnt = 0;
  for (int64_t t = rp.beg; t < rp.end; t++) dense[rind[t]] = PARTNER_ONLY;
  for (int64_t t = ri.beg; t < ri.end; t++) {
    dense[rind[t]] = a * rval[t];
    ind[cnt++] = rind[t];
  }
  for (int64_t t = rp.beg; t < rp.end; t++) {
    int j = rind[t];
    if (dense[j] == PARTNER_ONLY) {
      dense[j] = b * rval[t];
      ind[cnt++] = j;
    } else {
      dense[j] += b * rval[t];
    }
  }
  const double merged = static_cast<double>(cnt);
  int kept = 0;
  for (int k = 0; k < cnt; k++) {
    int j = ind[k];
    double v = dense[j];
    dense[j] = 0.0;
    if (std::fabs(v) > 1e-10) {
      ind[kept] = j;
      val[kept++] = v;
    }
  }
  cnt = kept;
  double rhs = a * pd->rhs[i] + b * pd->rhs[p];
  workcounteradd(counter, 2.0 * static_cast<double>(rp.end - rp.beg) + 4.0 * merged + 4.0 * kept);

  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  int changed = 0;
  if (env->TORV_PAR_MIPCOESTRENGTH) {
    double work = 0.0;
    int rc = strengthenrow(env, &cnt, ind, val, &rhs, lb, ub, mip->vtype, env->TORV_PAR_PREPOWER, 1, &changed, &work);
    workcounteradd(counter, work);
    if (rc) return rc;
  }
  dropsmallcutcoefs(lb, ub, &cnt, &rhs, ind, val, 1e-5);
  int propagated = 0;
  if (int rc = propagaterowbds(mip, nullptr, cnt, ind, val, &propagated, counter, rhs, 1)) return rc;
  *bdchanges += propagated;
  // The dense array lends its first slots as sort keys and gets them back
  // cleared.
  sortrowentries(cnt, ind, val, mip->vtype, lb, ub, dense, counter);
  std::fill(dense, dense + cnt, 0.0);
  if (mip->cliques) {
    if (int rc = extractrowcliques(mip->cliques, mip, cnt, ind, val, -1, counter, rhs)) return rc;
  }
  if (cnt >= 2 && changed && env->Cuts != 0) {
    if (int rc = addpoolcut(mip, cnt, ind, val, '<', CUT_PROBING, 1, 0, rhs, 0, 0, 0, nullptr, counter)) return rc;
    (*rowsadded)++;
  }
  return 0;
}

int addcancelrows(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const int mode = env->TORV_PAR_CANCEL;
  if (mode == 0) return 0;
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (n <= 0 || m <= 1) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;

  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  worktimersetbudget(&timer, (static_cast<double>(m) + n) * 1000.0 + 1e7);

  MipBuf<int32_t> len(env), hist(env), cols(env), keys(env), touched(env), ind(env);
  MipBuf<char> trailing(env);
  MipBuf<double> coefs(env), val(env), dense(env);
  MipBuf<Partner> partner(env);
  const size_t N = static_cast<size_t>(n), M = static_cast<size_t>(m);
  if (!len.alloc(M, 0) || !trailing.alloc(M, 0) || !hist.alloc(N + 2, 0) || !cols.alloc(N, 0) || !keys.alloc(N, 0) ||
      !coefs.alloc(N, 0.0) || !touched.alloc(M, 0) || !ind.alloc(N, 0) || !val.alloc(N, 0.0) ||
      !dense.alloc(N, 0.0) || !partner.alloc(M, Partner{{0, 0, 0}, {0, 0, 0}, 0}))
    return OOM;
  for (int r = 0; r < m; r++) {
    RowSpan s = rowspan(rm, r);
    len[r] = static_cast<int32_t>(s.inner - s.beg);
    trailing[r] = s.end > s.inner ? 1 : 0;
    hist[len[r]]++;
  }
  const double limit = multiplierlimit(env->NumericFocus);
  const int32_t *rind = rm->rowind;
  const double *rval = rm->rowval;
  const int64_t *cbeg = pd->vbeg;
  const int32_t *clen = pd->vlen, *cind = pd->vind;
  const double *cval = pd->vval;
  const char *sense = pd->sense;
  int rowsadded = 0, bdchanges = 0;

  for (int i = 0; i < m; i++) {
    if (worktimerbudgetspent(&timer, counter)) break;
    const int L = len[i];
    if (isaddedrow(mip->model, i) || L == 0) continue;
    if (hist[L] + hist[L - 1] < 2) continue;
    if (mode == 1 && hist[L] < 2) continue;
    const int64_t b0 = rm->rowbeg[i];
    for (int k = 0; k < L; k++) {
      cols[k] = rind[b0 + k];
      coefs[k] = rval[b0 + k];
      keys[k] = clen[cols[k]];
    }
    sortintintdbl(L, keys.p, cols.p, coefs.p);
    workcounteradd(counter, 6.0 * L);
    const bool eqi = sense[i] == '=';
    const int q0 = mode == 1 ? 0 : (trailing[i] ? 1 : 2);
    auto allowance = [&](int p) { return mode == 1 ? 0 : (trailing[i] || trailing[p] ? 1 : 2); };
    int Q = 0, ntouched = 0;
    for (int k = 0;; k++) {
      const int c = cols[k];
      const double ak = coefs[k];
      for (int64_t v = cbeg[c]; v < cbeg[c] + clen[c]; v++) {
        const int p = cind[v];
        if (p == i) continue;
        const int Lp = len[p];
        if (!((Lp == L && p > i) || (mode != 1 && Lp == L - 1))) continue;
        const double apc = cval[v];
        Partner &P = partner[p];
        const int q = allowance(p);
        const int slack = std::max(0, (Lp - P.touch) - (L - k));
        bool matched = false;
        for (int s = 0; s < 3 && !matched; s++) {
          const int ms = P.count[s];
          if (s == 1 && q < 1) break;
          if (s == 2 && (q != 2 || ms < k - 2 + slack)) break;
          if (ms < 1 || ms < k - q + slack) continue;
          if (std::fabs(apc * P.lambda[s] + ak) < 1e-10) {
            P.count[s]++;
            P.touch++;
            Q = std::max(Q, static_cast<int>(P.count[s]));
            matched = true;
          }
        }
        if (matched || k > q) continue;
        const double lambda = -ak / apc;
        if (lambda > 0 || eqi || sense[p] == '=') {
          int s = P.count[0] == 0 ? 0 : (P.count[1] == 0 ? 1 : 2);
          P.lambda[s] = lambda;
          P.count[s] = 1;
          Q = std::max(Q, 1);
        }
        if (P.touch == 0) touched[ntouched++] = p;
        P.touch++;
      }
      workcounteradd(counter, 8.0 * clen[c] + 4.0);
      if (!(k + 1 < L && (k + 1) - q0 <= Q)) break;
    }
    for (int t = 0; t < ntouched; t++) {
      const int p = touched[t];
      Partner &P = partner[p];
      int best = 0;
      for (int s = 1; s < 3; s++)
        if (P.count[s] >= P.count[best]) best = s;
      const int mcount = P.count[best];
      const double lambda = P.lambda[best];
      const int q = allowance(p);
      const bool accept = mcount >= 1 && L - mcount <= q && !isaddedrow(mip->model, p) &&
                          (len[p] - P.touch) + (L - mcount) <= q;
      P = Partner{{0, 0, 0}, {0, 0, 0}, 0};
      if (!accept || std::fabs(lambda) >= limit || std::fabs(lambda) <= 1.0 / limit) continue;
      const bool eqp = sense[p] == '=';
      // A negative multiplier needs an equation: row p itself, or row i
      // turned around.
      double a = 1.0, b = lambda;
      if (lambda < 0 && !eqp) {
        a = -1.0;
        b = -lambda;
      }
      if (int rc = cancelrowpair(mip, ind.p, val.p, dense.p, i, p, &rowsadded, &bdchanges, a, b, counter)) return rc;
      if (eqi && eqp) {
        if (int rc = cancelrowpair(mip, ind.p, val.p, dense.p, i, p, &rowsadded, &bdchanges, -a, -b, counter))
          return rc;
      }
    }
    workcounteradd(counter, 6.0 * ntouched);
    pollcallback(env, nullptr);
    if (checklimits(env, counter) || mipstatus(mip) != 1) break;
  }
  return 0;
}

}  // namespace tvk
