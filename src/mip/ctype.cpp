// Column and row classification at MIP set-up: which continuous columns
// and row slacks the search may treat as integer (implied integers), the
// network-structured continuous columns that are integral at every vertex
// (alternative types), the general-integer columns that the relaxation and
// the rounding heuristics may leave continuous, and the integer columns
// that branching takes only after all others.
//
// None of this changes the model: the routines move information between
// the record's type arrays and round the global bounds of the columns they
// declare integral.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// How a column came to be integral (the rules that argue from the
// objective are undone together when they claim too many columns).
enum MadeInt : uint8_t { MADE_NONE = 0, MADE_EQUATION = 1, MADE_DUAL = 2, MADE_OBJECTIVE = 3 };

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }
// Semi-continuous columns take 0 besides their range: they never become
// integer, and rows holding them never count as integral.
bool continuoustype(char t) { return t == 'C' || t == 'S'; }
bool semitype(char t) { return t == 'S' || t == 'N'; }
char modeltype(const ProblemData *pd, int j) { return pd->vtype ? pd->vtype[j] : 'C'; }
bool quadornonlinear(Model *model) {
  const ProblemData *pd = model->pdata;
  return hasqobj(model) || pd->numqconstrs > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0 ||
         pd->numgenconstrs > 0 || isnonlinear(model);
}

// A '>' row is held negated, so every row that is not an equation reads
// a.x <= rhs in its stored form.
bool isequation(const ProblemData *pd, int i) { return pd->sense[i] == '='; }

// The shared view of one classification run.
struct Ctx {
  MipWork *mip;
  Env *env;
  ProblemData *pd;
  const RowMatrix *rm = nullptr;
  int n, m;
  double *lb, *ub;  // the global store's columns, then row slacks
  double tol, infbound;
  char *t;          // the types being written
  int64_t rb(int i) const { return rm->rowbeg[i]; }
  int64_t re(int i) const { return rm->rowend[i]; }
  int64_t cb(int j) const { return pd->vbeg[j]; }
  int64_t ce(int j) const { return pd->vbeg[j] + pd->vlen[j]; }
};

int makectx(MipWork *mip, Ctx *c) {
  c->mip = mip;
  c->env = mipenv(mip);
  c->pd = mip->model->pdata;
  c->n = c->pd->numvars;
  c->m = c->pd->numconstrs;
  c->tol = c->env->IntFeasTol;
  c->infbound = c->env->TORV_PAR_INFBOUND;
  c->t = mip->vtype;
  DomainStore *g = mip->bounds && mip->bounds->global ? mip->bounds->global : nullptr;
  if (!g) return TVK_ERROR_DATA_NOT_AVAILABLE;
  c->lb = g->lb;
  c->ub = g->ub;
  if (c->m > 0) {
    if (int rc = getrowmatrix(c->env, c->pd, &c->rm)) return rc;
    if (!c->rm) return OOM;
  }
  return 0;
}

// Per column: whether it belongs to an SOS constraint.
int sosmembers(const Ctx &c, MipBuf<uint8_t> &in) {
  if (!in.alloc(static_cast<size_t>(c.n) + 1, 0)) return OOM;
  const ProblemData *pd = c.pd;
  for (int k = 0; k < pd->numsos; k++)
    for (int p = pd->sosbeg[k]; p < pd->sosbeg[k + 1]; p++) in[static_cast<size_t>(pd->sosind[p])] = 1;
  return 0;
}

// Types column j integer: bounds rounded inward with the integrality
// tolerance (finite bounds only), 'B' when they are then exactly 0 and 1.
void makeinteger(Ctx &c, int j) {
  if (c.lb[j] > -c.infbound) c.lb[j] = std::ceil(c.lb[j] - c.tol);
  if (c.ub[j] < c.infbound) c.ub[j] = std::floor(c.ub[j] + c.tol);
  c.t[j] = c.lb[j] == 0.0 && c.ub[j] == 1.0 ? 'B' : 'I';
}

// Whether rhs and every coefficient of row i divided by d are integral.
bool rowratiosintegral(const Ctx &c, int i, double d) {
  if (!integral(c.pd->rhs[i] / d)) return false;
  for (int64_t k = c.rb(i); k < c.re(i); k++)
    if (!integral(c.rm->rowval[k] / d)) return false;
  return true;
}

// The one continuous column of row i (-1 when none), with its coefficient.
int lastcontinuous(const Ctx &c, int i, double *coef) {
  for (int64_t k = c.rb(i); k < c.re(i); k++)
    if (continuoustype(c.t[c.rm->rowind[k]])) {
      *coef = c.rm->rowval[k];
      return c.rm->rowind[k];
    }
  return -1;
}

struct ImplState {
  Ctx c;
  MipBuf<int32_t> S;      // continuous columns per row, -1 when the row is known non-integral
  MipBuf<uint8_t> made;   // per column: MadeInt
  MipBuf<uint8_t> insos;
  MipBuf<int32_t> queue;  // rows (equation rule) or columns (dual rule)
  int nmade = 0;
  explicit ImplState(Env *env) : S(env), made(env), insos(env), queue(env) {}

  void countrows(WorkCounter *counter) {
    for (int i = 0; i < c.m; i++) {
      int s = 0;
      for (int64_t k = c.rb(i); k < c.re(i); k++) s += continuoustype(c.t[c.rm->rowind[k]]);
      S[static_cast<size_t>(i)] = s;
      workcounteradd(counter, static_cast<double>(c.re(i) - c.rb(i)));
    }
  }
  // Column j is integral now: every row holding it has one continuous
  // column less; onetwo(i) runs for a row whose count drops from 2 to 1.
  template <class F> void lowercounts(int j, F &&onetwo) {
    for (int64_t k = c.cb(j); k < c.ce(j); k++) {
      int i = c.pd->vind[k];
      int32_t &s = S[static_cast<size_t>(i)];
      if (s <= 0) continue;
      if (--s == 1) onetwo(i);
    }
  }
  void markint(int j, MadeInt how) {
    makeinteger(c, j);
    made[static_cast<size_t>(j)] = how;
    nmade++;
  }
};

// Equations with one continuous column whose ratios to it are integral.
void equationrule(ImplState &st, WorkCounter *counter) {
  Ctx &c = st.c;
  int q = 0;
  for (int i = 0; i < c.m; i++)
    if (isequation(c.pd, i) && st.S[static_cast<size_t>(i)] == 1) st.queue[static_cast<size_t>(q++)] = i;
  for (int h = 0; h < q; h++) {
    int i = st.queue[static_cast<size_t>(h)];
    if (st.S[static_cast<size_t>(i)] != 1) continue;
    double a = 0;
    int j = lastcontinuous(c, i, &a);
    workcounteradd(counter, 2.0 * static_cast<double>(c.re(i) - c.rb(i)));
    if (j < 0 || c.t[j] != 'C' || !rowratiosintegral(c, i, a)) continue;
    st.markint(j, MADE_EQUATION);
    st.lowercounts(j, [&](int r) {
      if (isequation(c.pd, r)) st.queue[static_cast<size_t>(q++)] = r;
    });
  }
}

// Whether the continuous column j may move down (dir 0) or up (dir 1) to
// an integral value without breaking a row and without a worse objective.
bool dualdirection(const ImplState &st, int j, int dir) {
  const Ctx &c = st.c;
  double cj = c.pd->obj[j];
  if (dir == 0 ? !(cj >= -1e-10 && integral(c.lb[j])) : !(cj < 1e-10 && integral(c.ub[j]))) return false;
  for (int64_t k = c.cb(j); k < c.ce(j); k++) {
    int i = c.pd->vind[k];
    double a = c.pd->vval[k];
    if (isequation(c.pd, i)) return false;
    bool single = st.S[static_cast<size_t>(i)] == 1;
    if (dir == 0 && a < -1e-10 && !single) return false;
    if (dir == 1 && a > 1e-10 && !single) return false;
  }
  return true;
}

void dualrule(ImplState &st, WorkCounter *counter) {
  Ctx &c = st.c;
  // Rows whose single continuous column has a non-integral ratio block it.
  for (int i = 0; i < c.m; i++) {
    if (isequation(c.pd, i) || st.S[static_cast<size_t>(i)] != 1) continue;
    double a = 0;
    int j = lastcontinuous(c, i, &a);
    if (j < 0 || !rowratiosintegral(c, i, a)) st.S[static_cast<size_t>(i)] = -1;
    workcounteradd(counter, 2.0 * static_cast<double>(c.re(i) - c.rb(i)));
  }
  auto examine = [&](int j, int *q) {
    if (c.t[j] != 'C' || st.insos[static_cast<size_t>(j)]) return;
    workcounteradd(counter, 2.0 * c.pd->vlen[j]);
    if (!dualdirection(st, j, 0) && !dualdirection(st, j, 1)) return;
    st.markint(j, MADE_DUAL);
    st.lowercounts(j, [&](int r) {
      double a = 0;
      int k = lastcontinuous(c, r, &a);
      if (k < 0 || !rowratiosintegral(c, r, a)) st.S[static_cast<size_t>(r)] = -1;
      else st.queue[static_cast<size_t>((*q)++)] = k;
    });
  };
  for (int j = 0; j < c.n; j++) {
    int q = 0;
    examine(j, &q);
    // Columns a row's count made eligible are looked at again at once.
    for (int h = 0; h < q && q < static_cast<int>(st.queue.n); h++) examine(st.queue[static_cast<size_t>(h)], &q);
  }
}

// Rows whose continuous columns all have one magnitude, integral bounds
// and no other row of that kind: such columns are integral at the vertices
// of every fixing of the integer columns.
int equalmagnituderule(ImplState &st, WorkCounter *counter) {
  Ctx &c = st.c;
  Env *env = c.env;
  MipBuf<uint8_t> good(env);
  MipBuf<int32_t> cnt(env), listed(env);
  if (!good.alloc(static_cast<size_t>(c.n) + 1, 0) || !cnt.alloc(static_cast<size_t>(c.n) + 1, 0) ||
      !listed.alloc(static_cast<size_t>(c.m) + 1, 0))
    return OOM;
  for (int j = 0; j < c.n; j++)
    good[static_cast<size_t>(j)] = integral(c.lb[j]) && integral(c.ub[j]) && !st.insos[static_cast<size_t>(j)];
  int nl = 0;
  for (int i = 0; i < c.m; i++) {
    int64_t b = c.rb(i), e = c.re(i);
    workcounteradd(counter, 2.0 * static_cast<double>(e - b));
    bool fail = false;
    int ncont = 0;
    double mag = 0;
    for (int64_t k = b; k < e && !fail; k++) {
      int j = c.rm->rowind[k];
      if (!continuoustype(c.t[j])) continue;
      double a = std::fabs(c.rm->rowval[k]);
      if (c.t[j] != 'C' || !good[static_cast<size_t>(j)] || cnt[static_cast<size_t>(j)] >= 2) fail = true;
      else if (ncont > 0 && std::fabs(a - mag) > 1e-10) fail = true;
      mag = a;
      ncont++;
    }
    if (ncont == 0) continue;
    // An equation ties its continuous columns beyond what this argument
    // covers, as does a row with a non-integral ratio.
    if (fail || isequation(c.pd, i) || !rowratiosintegral(c, i, mag)) {
      for (int64_t k = b; k < e; k++) good[static_cast<size_t>(c.rm->rowind[k])] = 0;
      continue;
    }
    if (ncont < 2) continue;
    int most = 0;
    for (int64_t k = b; k < e; k++) {
      int j = c.rm->rowind[k];
      if (continuoustype(c.t[j])) most = std::max(most, ++cnt[static_cast<size_t>(j)]);
    }
    if (most == 1) listed[static_cast<size_t>(nl++)] = i;
  }
  for (int h = 0; h < nl; h++) {
    int i = listed[static_cast<size_t>(h)];
    bool all = true;
    for (int64_t k = c.rb(i); k < c.re(i) && all; k++) {
      int j = c.rm->rowind[k];
      if (continuoustype(c.t[j])) all = c.t[j] == 'C' && cnt[static_cast<size_t>(j)] == 1 && good[static_cast<size_t>(j)];
    }
    if (!all) continue;
    for (int64_t k = c.rb(i); k < c.re(i); k++) {
      int j = c.rm->rowind[k];
      if (c.t[j] != 'C') continue;
      if (c.lb[j] > -c.infbound) c.lb[j] = std::round(c.lb[j]);
      if (c.ub[j] < c.infbound) c.ub[j] = std::round(c.ub[j]);
      c.t[j] = c.lb[j] == 0.0 && c.ub[j] == 1.0 ? 'B' : 'I';
      st.made[static_cast<size_t>(j)] = MADE_DUAL;
      st.nmade++;
    }
  }
  return 0;
}

// With an integral objective, continuous singletons with a cost in rows of
// unit coefficients and integral data are integral at an optimum.
int objectiverule(ImplState &st, WorkCounter *counter) {
  Ctx &c = st.c;
  const ProblemData *pd = c.pd;
  for (int j = 0; j < c.n; j++)
    if (!integral(pd->obj[j])) return 0;
  workcounteradd(counter, 2.0 * c.n);
  MipBuf<uint8_t> rowkind(c.env);  // 1 holds a listed singleton, 2 only zero-cost singletons
  if (!rowkind.alloc(static_cast<size_t>(c.m) + 1, 0)) return OOM;
  auto isnotzero = [&](int j) { return std::fabs(pd->obj[j]) > 1e-10; };
  for (int j = 0; j < c.n; j++) {
    if (!continuoustype(c.t[j])) continue;
    if (!isnotzero(j)) {
      if (pd->vlen[j] == 1 && !rowkind[static_cast<size_t>(pd->vind[c.cb(j)])]) rowkind[static_cast<size_t>(pd->vind[c.cb(j)])] = 2;
      continue;
    }
    if (c.t[j] != 'C' || pd->vlen[j] != 1 || st.insos[static_cast<size_t>(j)] || !integral(c.lb[j]) ||
        !integral(c.ub[j]))
      return 0;
    int i = pd->vind[c.cb(j)];
    if (st.S[static_cast<size_t>(i)] < 1) return 0;
    rowkind[static_cast<size_t>(i)] = 1;
  }
  bool any = false;
  for (int i = 0; i < c.m; i++) {
    int64_t b = c.rb(i), e = c.re(i);
    workcounteradd(counter, 2.0 * static_cast<double>(e - b));
    bool hascont = false;
    for (int64_t k = b; k < e; k++) hascont |= continuoustype(c.t[c.rm->rowind[k]]);
    if (!hascont || rowkind[static_cast<size_t>(i)] == 2) continue;
    if (!integral(pd->rhs[i])) return 0;
    for (int64_t k = b; k < e; k++) {
      int j = c.rm->rowind[k];
      double a = c.rm->rowval[k];
      if (continuoustype(c.t[j])) {
        if (std::fabs(std::fabs(a) - 1.0) > 1e-10) return 0;
        // A listed row holds no continuous column but listed singletons.
        if (rowkind[static_cast<size_t>(i)] == 1 && !(isnotzero(j) && pd->vlen[j] == 1)) return 0;
      } else if (!integral(a)) {
        return 0;
      }
    }
    any |= rowkind[static_cast<size_t>(i)] == 1;
  }
  if (!any) return 0;
  for (int j = 0; j < c.n; j++) {
    if (c.t[j] != 'C' || !isnotzero(j)) continue;
    if (c.lb[j] > -c.infbound) c.lb[j] = std::floor(c.lb[j] + c.tol);
    if (c.ub[j] < c.infbound) c.ub[j] = std::floor(c.ub[j] + c.tol);
    c.t[j] = std::fabs(c.lb[j]) <= 1e-10 && std::fabs(c.ub[j] - 1.0) <= 1e-10 ? 'B' : 'I';
    st.made[static_cast<size_t>(j)] = MADE_OBJECTIVE;
    st.nmade++;
    st.S[static_cast<size_t>(pd->vind[c.cb(j)])] = 0;
  }
  return 0;
}

// Rows without continuous columns and with integral data have integral
// slacks.
void slackrule(ImplState &st, WorkCounter *counter) {
  Ctx &c = st.c;
  for (int i = 0; i < c.m; i++) {
    workcounteradd(counter, static_cast<double>(c.re(i) - c.rb(i)));
    if (st.S[static_cast<size_t>(i)] != 0 || !rowratiosintegral(c, i, 1.0)) continue;
    bool semi = false;
    for (int64_t k = c.rb(i); k < c.re(i); k++) semi |= semitype(c.t[c.rm->rowind[k]]);
    if (semi) continue;
    int s = c.n + i;
    if (c.ub[s] < 1e100) c.ub[s] = std::floor(c.ub[s] + c.tol);
    c.t[s] = c.ub[s] == 1.0 && c.lb[s] == 0.0 ? 'B' : 'I';
  }
}

}  // namespace

int detectimplint(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ImplState st(env);
  if (int rc = makectx(mip, &st.c)) return rc;
  Ctx &c = st.c;
  const ProblemData *pd = c.pd;
  int nint = 0;
  for (int j = 0; j < c.n; j++) {
    c.t[j] = modeltype(pd, j);
    nint += c.t[j] == 'I' || c.t[j] == 'B';
  }
  std::memset(c.t + c.n, 'C', static_cast<size_t>(c.m));
  workcounteradd(counter, c.n);
  if (c.n == 0) return 0;
  if (!st.S.alloc(static_cast<size_t>(c.m) + 1, 0) || !st.made.alloc(static_cast<size_t>(c.n) + 1, MADE_NONE) ||
      !st.queue.alloc(static_cast<size_t>(std::max(c.n, c.m)) + static_cast<size_t>(pd->numnz) + 1, 0))
    return OOM;
  if (int rc = sosmembers(c, st.insos)) return rc;
  // Slack bounds from the minimum activity of the at-most rows.
  for (int i = 0; i < c.m; i++) {
    if (isequation(pd, i)) continue;
    int64_t b = c.rb(i);
    double w = 0;
    double act = minactivity(static_cast<int>(c.re(i) - b), c.rm->rowind + b, c.rm->rowval + b, c.lb, c.ub, &w, 1.0);
    workcounteradd(counter, w);
    if (act > -1e100) c.ub[c.n + i] = std::min(c.ub[c.n + i], pd->rhs[i] - act);
  }
  st.countrows(counter);
  equationrule(st, counter);
  bool dual = env->DualReductions == 1 && !quadornonlinear(mip->model);
  if (dual) {
    dualrule(st, counter);
    if (int rc = equalmagnituderule(st, counter)) return rc;
    if (st.nmade > 5 * nint) {
      // Too many columns argued from the objective: their integrality would
      // steer the search more than the model's own integers do.
      for (int j = 0; j < c.n; j++)
        if (st.made[static_cast<size_t>(j)] == MADE_DUAL) {
          c.t[j] = 'C';
          st.made[static_cast<size_t>(j)] = MADE_NONE;
        }
      st.countrows(counter);
    }
    if (env->submiplevel == 0)
      if (int rc = objectiverule(st, counter)) return rc;
  }
  slackrule(st, counter);
  return propagateglobalbds(env, mip->bounds, 1, counter);
}

int detectnetimplint(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  Ctx c{};
  if (int rc = makectx(mip, &c)) return rc;
  const ProblemData *pd = c.pd;
  if (quadornonlinear(mip->model) || c.n == 0) return 0;
  const char *vt = mip->vtype;
  int ncont = 0;
  for (int j = 0; j < c.n; j++) ncont += continuoustype(vt[j]);
  if (ncont == 0) return 0;
  auto fixed = [&](int j) { return c.ub[j] - c.lb[j] <= 1e-10; };
  auto unfixedcont = [&](int j) { return continuoustype(vt[j]) && !fixed(j); };
  MipBuf<uint8_t> bad(env);
  MipBuf<int32_t> r1(env), r2(env), rowsign(env), queue(env);
  MipBuf<double> s1(env), s2(env);
  size_t N = static_cast<size_t>(c.n) + 1, M = static_cast<size_t>(c.m) + 1;
  if (!bad.alloc(N, 0) || !r1.alloc(N, -1) || !r2.alloc(N, -1) || !s1.alloc(N, 0.0) || !s2.alloc(N, 0.0) ||
      !rowsign.alloc(M, 0) || !queue.alloc(M, 0))
    return OOM;
  for (int j = 0; j < c.n; j++) {
    if (vt[j] == 'S') bad[static_cast<size_t>(j)] = 1;
    if (!unfixedcont(j)) continue;
    if ((c.lb[j] > -1e30 && !integral(c.lb[j])) || (c.ub[j] < 1e30 && !integral(c.ub[j]))) bad[static_cast<size_t>(j)] = 1;
  }
  workcounteradd(counter, 4.0 * c.n);
  MipBuf<uint8_t> inrows(env);  // rows that take part in the structure
  if (!inrows.alloc(M, 0)) return OOM;
  for (int i = 0; i < c.m; i++) {
    int64_t b = c.rb(i), e = c.re(i);
    workcounteradd(counter, 5.0 * static_cast<double>(e - b));
    double rhs = pd->rhs[i], G = -1;
    int k = 0;
    bool same = true;
    for (int64_t p = b; p < e; p++) {
      int j = c.rm->rowind[p];
      double a = c.rm->rowval[p];
      if (fixed(j)) {
        rhs -= 0.5 * (c.lb[j] + c.ub[j]) * a;
      } else if (continuoustype(vt[j])) {
        if (k == 0) G = std::fabs(a);
        else if (std::fabs(std::fabs(a) - G) > 1e-10) same = false;
        k++;
      }
    }
    if (k == 0) continue;
    bool ok = same && integral(rhs / G);
    for (int64_t p = b; p < e && ok; p++) {
      int j = c.rm->rowind[p];
      if (!fixed(j)) ok = integral(c.rm->rowval[p] / G);
    }
    if (!ok) {
      for (int64_t p = b; p < e; p++)
        if (unfixedcont(c.rm->rowind[p])) bad[static_cast<size_t>(c.rm->rowind[p])] = 1;
      continue;
    }
    if (k == 1) continue;
    inrows[static_cast<size_t>(i)] = 1;
    for (int64_t p = b; p < e; p++) {
      int j = c.rm->rowind[p];
      if (!unfixedcont(j)) continue;
      size_t J = static_cast<size_t>(j);
      double sg = c.rm->rowval[p] > 0 ? 1.0 : -1.0;
      if (r1[J] < 0) {
        r1[J] = i;
        s1[J] = sg;
      } else if (r2[J] < 0) {
        r2[J] = i;
        s2[J] = sg;
      } else {
        bad[J] = 1;
      }
    }
  }
  // Components over the columns that join two rows, each row signed so
  // that every such column has opposite signed coefficients.
  MipBuf<char> alt(env);
  if (!alt.alloc(static_cast<size_t>(c.n + c.m) + 1, 0)) return OOM;
  std::memcpy(alt.p, vt, static_cast<size_t>(c.n + c.m));
  MipBuf<int32_t> members(env);
  if (!members.alloc(M, 0)) return OOM;
  bool changed = false;
  for (int start = 0; start < c.m; start++) {
    if (!inrows[static_cast<size_t>(start)] || rowsign[static_cast<size_t>(start)] != 0) continue;
    int q = 0, h = 0;
    queue[0] = start;
    q = 1;
    rowsign[static_cast<size_t>(start)] = 1;
    bool accept = true;
    while (h < q) {
      int i = queue[static_cast<size_t>(h++)];
      workcounteradd(counter, 10.0 * static_cast<double>(c.re(i) - c.rb(i)));
      for (int64_t p = c.rb(i); p < c.re(i); p++) {
        int j = c.rm->rowind[p];
        if (!unfixedcont(j)) continue;
        size_t J = static_cast<size_t>(j);
        if (bad[J]) accept = false;
        if (r2[J] < 0) continue;
        int other = r1[J] == i ? r2[J] : r1[J];
        double si = r1[J] == i ? s1[J] : s2[J], so = r1[J] == i ? s2[J] : s1[J];
        int want = -rowsign[static_cast<size_t>(i)] * static_cast<int>(si * so);
        int32_t &os = rowsign[static_cast<size_t>(other)];
        if (os == 0) {
          os = want;
          queue[static_cast<size_t>(q++)] = other;
        } else if (os != want) {
          accept = false;
        }
      }
    }
    if (!accept) continue;
    for (int hh = 0; hh < q; hh++) {
      int i = queue[static_cast<size_t>(hh)];
      workcounteradd(counter, 6.0 * static_cast<double>(c.re(i) - c.rb(i)));
      for (int64_t p = c.rb(i); p < c.re(i); p++) {
        int j = c.rm->rowind[p];
        if (!unfixedcont(j) || vt[j] != 'C' || alt[static_cast<size_t>(j)] != 'C') continue;
        double l = c.lb[j], u = c.ub[j];
        if (!(l >= -1e8 || l <= -1e30) || !(u <= 1e8 || u >= 1e30)) continue;
        if (l > -2e9) c.lb[j] = std::round(l);
        if (u < 2e9) c.ub[j] = std::round(u);
        alt[static_cast<size_t>(j)] = c.lb[j] == 0.0 && c.ub[j] == 1.0 ? 'B' : 'I';
        changed = true;
      }
    }
  }
  if (!changed) return 0;
  envfreep(env, &mip->vtypealt);
  mip->vtypealt = alt.p;
  alt.p = nullptr;
  return propagateglobalbds(env, mip->bounds, 1, counter);
}

int setrelaxtypes(MipWork *mip) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  char *rt = mip->vtype2;
  if (!rt) {
    rt = envalloc<char>(env, static_cast<size_t>(n + m) + 1);
    if (!rt) return OOM;
    mip->vtype2 = rt;
  }
  int nI = 0;
  for (int j = 0; j < n; j++) {
    rt[j] = modeltype(pd, j);
    nI += rt[j] == 'I';
  }
  std::memset(rt + n, 'C', static_cast<size_t>(m));
  if (nI == 0 || m == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
  if (!rm) return OOM;
  MipBuf<int32_t> cand(env), key(env);
  MipBuf<uint8_t> touched(env);
  if (!cand.alloc(static_cast<size_t>(m) + 1, 0) || !key.alloc(static_cast<size_t>(m) + 1, 0) ||
      !touched.alloc(static_cast<size_t>(n) + 1, 0))
    return OOM;
  int nc = 0;
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] != '=' || mip->vtype[n + i] == 'C') continue;
    int64_t b = rm->rowbeg[i], e = rm->rowend[i];
    int count = 0;
    bool allint = true, equal = true;
    double mn = 1e100, first = -1;
    for (int64_t p = b; p < e; p++) {
      int j = rm->rowind[p];
      char t = modeltype(pd, j);
      allint &= t == 'I' || t == 'B';
      count += t == 'I';
      double a = std::fabs(rm->rowval[p]);
      if (first < 0) first = a;
      else if (std::fabs(a - first) > 1e-10) equal = false;
      mn = std::min(mn, a);
    }
    if (!allint || count == 0) continue;
    if (!(equal || std::fabs(mn - 1.0) <= 1e-13) || !integral(pd->rhs[i] / mn)) continue;
    cand[static_cast<size_t>(nc)] = i;
    key[static_cast<size_t>(nc++)] = count;
  }
  // Fewest general-integer columns first; rows in index order among equals.
  MipBuf<int32_t> order(env);
  if (!order.alloc(static_cast<size_t>(nc) + 1, 0)) return OOM;
  for (int k = 0; k < nc; k++) order[static_cast<size_t>(k)] = k;
  std::stable_sort(order.p, order.p + nc, [&](int32_t x, int32_t y) { return key[static_cast<size_t>(x)] < key[static_cast<size_t>(y)]; });
  for (int k = 0; k < nc; k++) {
    int i = cand[static_cast<size_t>(order[static_cast<size_t>(k)])];
    int64_t b = rm->rowbeg[i], e = rm->rowend[i];
    double mn = 1e100;
    for (int64_t p = b; p < e; p++) mn = std::min(mn, std::fabs(rm->rowval[p]));
    int pick = -1;
    for (int64_t p = b; p < e; p++) {
      int j = rm->rowind[p];
      if (modeltype(pd, j) == 'I' && !touched[static_cast<size_t>(j)] && std::fabs(std::fabs(rm->rowval[p]) - mn) <= 1e-13)
        pick = j;
    }
    if (pick < 0) continue;
    rt[pick] = 'C';
    for (int64_t p = b; p < e; p++) touched[static_cast<size_t>(rm->rowind[p])] = 1;
  }
  return 0;
}

int setbranchtypes(MipWork *mip) {
  Env *env = mipenv(mip);
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  if (isqp(model) || (ispureqcp(model) && pd->numnlconstrs == 0)) return 0;
  int n = pd->numvars, m = pd->numconstrs;
  MipBuf<char> bt(env);
  if (!bt.alloc(static_cast<size_t>(n + m) + 1, 0)) return OOM;
  std::memcpy(bt.p, mip->vtype, static_cast<size_t>(n + m));
  MipBuf<uint8_t> insos(env);
  if (!insos.alloc(static_cast<size_t>(n) + 1, 0)) return OOM;
  for (int k = 0; k < pd->numsos; k++)
    for (int p = pd->sosbeg[k]; p < pd->sosbeg[k + 1]; p++) insos[static_cast<size_t>(pd->sosind[p])] = 1;
  const RowMatrix *rm = nullptr;
  if (m > 0) {
    if (int rc = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return rc;
    if (!rm) return OOM;
  }
  bool changed = false;
  for (int j = 0; j < n && rm; j++) {
    if (bt[static_cast<size_t>(j)] == 'C' || semitype(bt[static_cast<size_t>(j)]) || pd->vlen[j] != 1 ||
        std::fabs(pd->obj[j]) >= 1e-5 || insos[static_cast<size_t>(j)])
      continue;
    int i = pd->vind[pd->vbeg[j]];
    double a = pd->vval[pd->vbeg[j]];
    if (pd->sense[i] == '=') continue;
    double r = pd->rhs[i] / a;
    if (!(std::fabs(r) <= 1e5) || !integral(r)) continue;
    bool ok = true;
    for (int64_t p = rm->rowbeg[i]; p < rm->rowend[i] && ok; p++) {
      int k = rm->rowind[p];
      double q = std::fabs(rm->rowval[p] / a);
      ok = bt[static_cast<size_t>(k)] != 'C' && !semitype(bt[static_cast<size_t>(k)]) && q >= 1e-5 && q <= 1e5 && integral(rm->rowval[p] / a);
    }
    if (!ok) continue;
    bt[static_cast<size_t>(j)] = 'C';
    changed = true;
  }
  if (!changed) return 0;
  envfreep(env, &mip->vtypebranch);
  mip->vtypebranch = bt.p;
  bt.p = nullptr;
  return 0;
}

}  // namespace tvk
