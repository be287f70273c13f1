// MIQCP forms of small quadratic constraints.
#include "presolve/miqcpforms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepqccone.h"
#include "presolve/switchedcols.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int NOMEM = TVK_ERROR_OUT_OF_MEMORY;

// -q*x*y <= b with q < 0, b < 0 and x, y >= 0 becomes -x*y <= -b/q.
int productbound(ProblemData *pd, int k) {
  const int t = pd->qcqbeg[k];
  const int x = pd->qcqrow[t], y = pd->qcqcol[t];
  const double q = pd->qcqval[t], b = pd->qcrhs[k];
  if (x == y || q >= -1e-10 || pd->lb[x] < -1e-10 || pd->lb[y] < -1e-10 || b >= 0) return -1;
  pd->qcqval[t] = -1.0;
  pd->qcrhs[k] = -b / q;
  return pd->vtype[x] == 'C' && pd->vtype[y] == 'C' ? QCFORM_NONE : QCFORM_PRODUCTBOUND;
}

// q*x^2 + d*y <= 0 with q > 0, d < 0 and y >= 0 becomes (-q/d)*x^2 - y <= 0.
int squarebound(ProblemData *pd, int k) {
  const int t = pd->qcqbeg[k], l = pd->qclbeg[k];
  const int x = pd->qcqrow[t], y = pd->qclind[l];
  const double q = pd->qcqval[t], d = pd->qclval[l];
  if (x != pd->qcqcol[t] || q <= 0 || y == x || d >= -1e-10 || std::fabs(pd->qcrhs[k]) >= 1e-10 ||
      pd->lb[y] <= -1e-10)
    return -1;
  pd->qcrhs[k] = 0.0;
  pd->qcqval[t] = -q / d;
  pd->qclval[l] = -1.0;
  return QCFORM_SQUAREBOUND;
}

// q1*x*y + f*z^2 <= 0 with q1 < 0, f > 0. A binary z with lb_x or lb_y
// above 0.01 is normalised to -x*y + (-f/q1)*z^2 <= 0. *counted is set for
// a continuous z with one of x, y binary and the other a continuous
// column that is non-negative and not rewarded by the objective.
int binaryproduct(ProblemData *pd, int k, bool *counted) {
  const int t = pd->qcqbeg[k];
  const int x = pd->qcqrow[t], y = pd->qcqcol[t];
  const int z = pd->qcqrow[t + 1];
  const double q1 = pd->qcqval[t], f = pd->qcqval[t + 1];
  if (x == y || z != pd->qcqcol[t + 1] || z == x || z == y || std::fabs(pd->qcrhs[k]) >= 1e-10 || q1 >= -1e-10 ||
      f <= 0)
    return -1;
  if (pd->vtype[z] == 'B') {
    if (pd->lb[x] <= 0.01 && pd->lb[y] <= 0.01) return -1;
    pd->qcrhs[k] = 0.0;
    pd->qcqval[t + 1] = -f / q1;
    pd->qcqval[t] = -1.0;
    return QCFORM_BINARYPRODUCT;
  }
  if (pd->vtype[z] == 'C') {
    auto rest = [&](int bin, int c) {
      return pd->vtype[bin] == 'B' && pd->vtype[c] == 'C' && pd->lb[c] >= -1e-10 && pd->obj[c] >= -1e-10;
    };
    *counted = rest(x, y) || rest(y, x);
  }
  return -1;
}

// x + d*z - d*x*z <= 0 with x >= 0 and d*z <= 0, kept as it stands. A
// near miss of that shape is not a cone and keeps code 0.
int hyperbolic(const ProblemData *pd, int k) {
  const int l = pd->qclbeg[k], t = pd->qcqbeg[k];
  const int r = ishyperbolicqc(2, pd->qclind + l, pd->qclval + l, 1, pd->qcqrow + t, pd->qcqcol + t, pd->qcqval + t,
                               pd->lb, pd->qcrhs[k], pd->ub);
  return r == 1 ? QCFORM_HYPERBOLIC : -1;
}

// The shape of constraint k, normalising it when recognised (the
// hyperbolic shape needs no normalisation); -1 when it has none.
int classifyone(ProblemData *pd, int k, bool *counted) {
  const int nl = pd->qclbeg[k + 1] - pd->qclbeg[k], nq = pd->qcqbeg[k + 1] - pd->qcqbeg[k];
  if (nq == 1 && nl == 2) return hyperbolic(pd, k);
  if (nq == 1 && nl == 0) return productbound(pd, k);
  if (nq == 1 && nl == 1) return squarebound(pd, k);
  if (nq == 2 && nl == 0) return binaryproduct(pd, k, counted);
  return -1;
}

// Every code-6 constraint q*x^2 - y <= 0 with switch b of x becomes
// -b*y + q*x^2 <= 0 (code 7); the other constraints keep their terms in
// order. 0 or 10001 (nothing changed then).
int perspectiverewrite(Env *env, ProblemData *pd, int32_t *codes, const int *sw) {
  const int m = pd->numqconstrs;
  int nrew = 0;
  for (int k = 0; k < m; k++) nrew += codes[k] == QCFORM_SWITCHEDSQUARE;
  const int32_t nquad = pd->qcqbeg[m] + nrew;
  const size_t qcap = static_cast<size_t>(std::max(nquad, 1));
  int32_t *lbeg = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  int32_t *qbeg = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  int32_t *qrow = envalloc<int32_t>(env, qcap);
  int32_t *qcol = envalloc<int32_t>(env, qcap);
  double *qval = envalloc<double>(env, qcap);
  EnvGuard g1(env, lbeg), g2(env, qbeg), g3(env, qrow), g4(env, qcol), g5(env, qval);
  if (!lbeg || !qbeg || !qrow || !qcol || !qval) return NOMEM;
  int32_t lin = 0, quad = 0;
  for (int k = 0; k < m; k++) {
    lbeg[k] = lin;
    qbeg[k] = quad;
    const int32_t l0 = pd->qclbeg[k], l1 = pd->qclbeg[k + 1];
    if (codes[k] == QCFORM_SWITCHEDSQUARE) {
      const int t = pd->qcqbeg[k], x = pd->qcqrow[t], y = pd->qclind[l0], b = sw[x];
      qrow[quad] = std::min(b, y);
      qcol[quad] = std::max(b, y);
      qval[quad++] = -1.0;
      qrow[quad] = x;
      qcol[quad] = x;
      qval[quad++] = pd->qcqval[t];
      pd->qcrhs[k] = 0.0;
      codes[k] = QCFORM_PERSPECTIVE;
      continue;
    }
    // Linear terms move down in place: lin never passes l0.
    for (int32_t p = l0; p < l1; p++, lin++) {
      pd->qclind[lin] = pd->qclind[p];
      pd->qclval[lin] = pd->qclval[p];
    }
    for (int32_t p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++, quad++) {
      qrow[quad] = pd->qcqrow[p];
      qcol[quad] = pd->qcqcol[p];
      qval[quad] = pd->qcqval[p];
    }
  }
  lbeg[m] = lin;
  qbeg[m] = quad;
  std::copy(lbeg, lbeg + m + 1, pd->qclbeg);
  std::copy(qbeg, qbeg + m + 1, pd->qcqbeg);
  envfreearray(env, pd->qcqrow);
  envfreearray(env, pd->qcqcol);
  envfreearray(env, pd->qcqval);
  pd->qcqrow = static_cast<int32_t *>(g3.release());
  pd->qcqcol = static_cast<int32_t *>(g4.release());
  pd->qcqval = static_cast<double *>(g5.release());
  pd->qcqcap = static_cast<int32_t>(qcap);
  pd->qcnumnz = lin + quad;
  pd->quadclass = 0;
  return 0;
}

}  // namespace

int classifymiqcpforms(Model *model, int32_t *codes, MiqcpFormStats *stats, const int *switches, WorkCounter *work) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  const int m = pd->numqconstrs;
  int32_t *count = stats->count;
  std::fill(count, count + 9, 0);
  std::fill(codes, codes + m, 0);
  bool changed = false, square = false;
  for (int k = 0; k < m; k++) {
    const int nl = pd->qclbeg[k + 1] - pd->qclbeg[k], nq = pd->qcqbeg[k + 1] - pd->qcqbeg[k];
    // Every shape is an upper bound: an equality or a '>' row of the same
    // terms is a different set (x*y >= r read from -x*y >= -r would be
    // x*y <= r), so only '<' rows are coded.
    if (nq > 2 || nl > 2 || pd->qcsense[k] != '<') continue;
    bool counted = false;
    const int code = classifyone(pd, k, &counted);
    if (counted) count[QCFORM_PERSPECTIVE]++;
    if (code < 0) continue;
    changed = changed || code != QCFORM_HYPERBOLIC;
    codes[k] = code;
    count[code]++;
    square = square || code == QCFORM_SQUAREBOUND || code == QCFORM_HYPERBOLIC;
  }
  workcounteradd(work, 2.0 * m);
  count[QCFORM_NONE] = 0;
  if (square) {
    const int *sw = switches;
    int *own = nullptr;
    if (!sw) {
      own = envalloc<int>(env, static_cast<size_t>(pd->numvars) + 1);
      if (!own) return NOMEM;
      if (int rc = findswitchedcols(model, own, nullptr, nullptr)) {
        envfreearray(env, own);
        return rc;
      }
      pd = model->pdata;
      sw = own;
    }
    EnvGuard g(env, own);
    for (int k = 0; k < m; k++) {
      if (codes[k] == QCFORM_HYPERBOLIC && sw[pd->qclind[pd->qclbeg[k]]] >= 0) {
        codes[k] = QCFORM_SWITCHEDHYPER;
        count[QCFORM_HYPERBOLIC]--;
        count[QCFORM_SWITCHEDHYPER]++;
      } else if (codes[k] == QCFORM_SQUAREBOUND) {
        const int x = pd->qcqrow[pd->qcqbeg[k]];
        if (sw[x] >= 0) {
          codes[k] = QCFORM_SWITCHEDSQUARE;
          count[QCFORM_SQUAREBOUND]--;
          count[QCFORM_SWITCHEDSQUARE]++;
        } else if (pd->vtype[x] == 'C' || pd->lb[x] <= -1e-10) {
          codes[k] = QCFORM_NONE;
          count[QCFORM_SQUAREBOUND]--;
        }
      }
    }
    if (!switches && count[QCFORM_SWITCHEDSQUARE] > 0 && env->MIQCPMethod < 1) {
      if (int rc = perspectiverewrite(env, pd, codes, sw)) return rc;
      count[QCFORM_PERSPECTIVE] += count[QCFORM_SWITCHEDSQUARE];
      count[QCFORM_SWITCHEDSQUARE] = 0;
    }
  }
  if (changed && pd->rowmatrix) {
    if (int rc = buildrowmatrix(model)) return rc;
    return sortmodelrows(model, model->pdata->vtype, work);
  }
  return 0;
}

}  // namespace tvk
