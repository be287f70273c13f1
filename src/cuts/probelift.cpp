// Probing-lift cuts. Every column nonbasic at a bound with a reduced cost
// above 0.01 in magnitude is held at that bound; a fractional binary x_j is
// set to v and the fixing is propagated over the rows through the free
// binaries only. When some row can no longer hold, x_j = v needs some held
// columns to leave their bounds: the conflict analysis walks the chain of
// implied binaries back to x_j, keeps the fixings that the excess of each
// row needs, and records per held column the share of an excess its move
// repairs. The cut then says that x_j = v (or, for a combined cut, either
// value) costs at least one unit of repair:
//   v = 1:  x_j     <= sum_lower a_k (x_k - l_k) + sum_upper a_k (u_k - x_k)
//   v = 0:  1 - x_j <= the same, and  1 <= the same  for both directions.
#include "cuts/probelift.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "lp/quaddbl.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Column classes.
enum LiftClass : char {
  CL_FIXED = 1,
  CL_LOWER = 2,  // held at its lower bound
  CL_UPPER = 3,  // held at its upper bound
  CL_BINARY = 4,
  CL_INTEGER = 5,
  CL_OTHER = 6,
};

// Mark bits of the conflict analysis.
enum : uint8_t { MK_IMPLIED = 1, MK_NEEDED = 2 };

// Row states of one probe.
enum : char { RS_UNTOUCHED = 0, RS_PROCESSED = 1, RS_QUEUED = 2 };

struct ProbeLift {
  Env *env;
  MipWork *mip;
  NodeHandle *node;
  WorkCounter *counter;
  const char *vtype;
  const double *lb, *ub;  // global bounds
  int n = 0, nr = 0;
  double tol = 0;
  MipBuf<char> cls;
  MipBuf<uint8_t> mark;
  // Compact rows: binaries first (by |a| descending) up to rbin, then the
  // other columns that are not fixed; right-hand side less the fixed terms.
  MipBuf<int64_t> rbeg, rbin, rend;
  MipBuf<int32_t> rind;
  MipBuf<double> rval, minsl0, maxsl0;
  // Per binary: its usable rows and coefficients.
  MipBuf<int64_t> bbeg;
  MipBuf<int32_t> brow;
  MipBuf<double> bval;
  // Probe state.
  MipBuf<double> llb, lub, minsl, maxsl;
  MipBuf<char> state;
  MipBuf<int64_t> cursor;
  MipBuf<int32_t> queue, touched, implied, reason;
  int qhead = 0, qtail = 0, qcount = 0, ntouched = 0, nimplied = 0;
  // Cut accumulator.
  MipBuf<double> acc;
  MipBuf<int32_t> acclist;
  int nacc = 0;
  MipBuf<int32_t> cutind;
  MipBuf<double> cutval;

  explicit ProbeLift(Env *e)
      : env(e), cls(e), mark(e), rbeg(e), rbin(e), rend(e), rind(e), rval(e), minsl0(e), maxsl0(e), bbeg(e),
        brow(e), bval(e), llb(e), lub(e), minsl(e), maxsl(e), state(e), cursor(e), queue(e), touched(e),
        implied(e), reason(e), acc(e), acclist(e), cutind(e), cutval(e) {}
};

void classify(ProbeLift &P, const double *x, const double *rc) {
  double eps = P.env->IntFeasTol;
  for (int j = 0; j < P.n; j++) {
    double l = P.lb[j], u = P.ub[j];
    double xb = std::min(std::max(x[j], l), u);
    bool held = rc && std::fabs(rc[j]) > 0.01;
    char c;
    if (u - l < 1e-10) c = CL_FIXED;
    else if (held && xb < l + eps) c = CL_LOWER;
    else if (held && xb > u - eps) c = CL_UPPER;
    else if (P.vtype[j] == 'B') c = CL_BINARY;
    else if (P.vtype[j] == 'I') c = CL_INTEGER;
    else c = CL_OTHER;
    P.cls[j] = c;
  }
  workcounteradd(P.counter, 5.0 * P.n);
}

// The value a fixed or held column sits at.
double heldvalue(const ProbeLift &P, int j) { return P.cls[j] == CL_UPPER ? P.ub[j] : P.lb[j]; }

// The slacks of row i over the classes (min slack = least activity - rhs,
// max slack = largest activity - rhs for an equation); false when the row
// cannot take part.
bool rowslacks(const ProbeLift &P, const RowMatrix *rm, const ProblemData *pd, int i, double *minsl, double *maxsl) {
  double inf = P.env->TORV_PAR_INFBOUND, eps = P.env->IntFeasTol;
  double rhs = pd->rhs[i], big = std::fabs(rhs), mn = 0, mx = 0;
  bool mninf = false, mxinf = false;
  for (int64_t t = rm->rowbeg[i]; t < rm->rowend[i]; t++) {
    int j = rm->rowind[t];
    double a = rm->rowval[t];
    char c = P.cls[j];
    if (c == CL_BINARY) {
      mn += std::min(a, 0.0);
      mx += std::max(a, 0.0);
    } else if (c <= CL_UPPER) {
      double term = a * heldvalue(P, j);
      mn += term;
      mx += term;
      big = std::max(big, std::fabs(term));
    } else {
      double lo = a > 0 ? P.lb[j] : P.ub[j], hi = a > 0 ? P.ub[j] : P.lb[j];
      if (std::fabs(lo) >= inf) mninf = true;
      else {
        mn += a * lo;
        big = std::max(big, std::fabs(a * lo));
      }
      if (std::fabs(hi) >= inf) mxinf = true;
      else {
        mx += a * hi;
        big = std::max(big, std::fabs(a * hi));
      }
    }
  }
  *minsl = mninf ? -1e100 : mn - rhs;
  *maxsl = pd->sense[i] != '=' || mxinf ? 1e100 : mx - rhs;
  if (big > 1e8 || *minsl >= eps || *maxsl <= -eps) return false;
  return !(*minsl <= -1e100 && *maxsl >= 1e100);
}

struct BinEntry {
  int32_t j;
  double a;
};

// The compact copies of the usable rows and the row lists of the binaries.
// false when memory runs out.
bool buildrows(ProbeLift &P, const RowMatrix *rm, const ProblemData *pd, const MipBuf<char> &usable,
               const MipBuf<double> &mins, const MipBuf<double> &maxs) {
  int m = pd->numconstrs;
  int64_t nz = 0;
  for (int i = 0; i < m; i++)
    if (usable[i]) {
      P.nr++;
      nz += rm->rowend[i] - rm->rowbeg[i];
    }
  size_t R = static_cast<size_t>(P.nr);
  if (!P.rbeg.alloc(R, 0) || !P.rbin.alloc(R, 0) || !P.rend.alloc(R, 0) || !P.minsl0.alloc(R, 0.0) ||
      !P.maxsl0.alloc(R, 0.0) || !P.rind.alloc(static_cast<size_t>(nz), 0) || !P.rval.alloc(static_cast<size_t>(nz), 0.0) ||
      !P.bbeg.alloc(static_cast<size_t>(P.n) + 1, 0))
    return false;
  int64_t longest = 0;
  for (int i = 0; i < m; i++) longest = std::max(longest, rm->rowend[i] - rm->rowbeg[i]);
  MipBuf<BinEntry> scratch(P.env);
  if (!scratch.alloc(static_cast<size_t>(longest), BinEntry{0, 0.0})) return false;
  int r = 0;
  int64_t pos = 0, binnz = 0;
  for (int i = 0; i < m; i++) {
    if (!usable[i]) continue;
    P.rbeg[r] = pos;
    for (int pass = 0; pass < 2; pass++) {
      for (int64_t t = rm->rowbeg[i]; t < rm->rowend[i]; t++) {
        int j = rm->rowind[t];
        char c = P.cls[j];
        if (c == CL_FIXED || (c == CL_BINARY) != (pass == 0)) continue;
        P.rind[pos] = j;
        P.rval[pos++] = rm->rowval[t];
        if (c == CL_BINARY) P.bbeg[j + 1]++;
      }
      if (pass == 0) {
        // Larger coefficients first, so that a walk may stop at the first
        // binary that implies nothing.
        int64_t b = P.rbeg[r];
        int len = static_cast<int>(pos - b);
        for (int u = 0; u < len; u++) scratch[u] = BinEntry{P.rind[b + u], P.rval[b + u]};
        std::sort(scratch.p, scratch.p + len, [](const BinEntry &x, const BinEntry &y) {
          double ax = std::fabs(x.a), ay = std::fabs(y.a);
          return ax > ay || (ax == ay && x.j < y.j);
        });
        for (int u = 0; u < len; u++) {
          P.rind[b + u] = scratch[u].j;
          P.rval[b + u] = scratch[u].a;
        }
        binnz += len;
        P.rbin[r] = pos;
      }
    }
    P.rend[r] = pos;
    P.minsl0[r] = mins[i];
    P.maxsl0[r] = maxs[i];
    workcounteradd(P.counter, 5.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]) + 8.0);
    r++;
  }
  for (int j = 0; j < P.n; j++) P.bbeg[j + 1] += P.bbeg[j];
  if (!P.brow.alloc(static_cast<size_t>(binnz), 0) || !P.bval.alloc(static_cast<size_t>(binnz), 0.0)) return false;
  MipBuf<int64_t> fill(P.env);
  if (!fill.alloc(static_cast<size_t>(P.n) + 1, 0)) return false;
  for (int j = 0; j < P.n; j++) fill[j] = P.bbeg[j];
  for (r = 0; r < P.nr; r++)
    for (int64_t t = P.rbeg[r]; t < P.rbin[r]; t++) {
      int j = P.rind[t];
      P.brow[fill[j]] = r;
      P.bval[fill[j]++] = P.rval[t];
    }
  workcounteradd(P.counter, 2.0 * static_cast<double>(binnz) + 2.0 * P.n + 3.0 * static_cast<double>(binnz));
  return true;
}

bool allocstate(ProbeLift &P) {
  size_t n = static_cast<size_t>(P.n), R = static_cast<size_t>(P.nr);
  if (!P.llb.alloc(n, 0.0) || !P.lub.alloc(n, 0.0) || !P.minsl.alloc(R, 0.0) || !P.maxsl.alloc(R, 0.0) ||
      !P.state.alloc(R, RS_UNTOUCHED) || !P.cursor.alloc(R, 0) || !P.queue.alloc(R, 0) || !P.touched.alloc(R, 0) ||
      !P.implied.alloc(n, 0) || !P.reason.alloc(n, 0) || !P.acc.alloc(n, 0.0) || !P.acclist.alloc(n, 0) ||
      !P.mark.alloc(n, 0) || !P.cutind.alloc(n + 1, 0) || !P.cutval.alloc(n + 1, 0.0))
    return false;
  for (int j = 0; j < P.n; j++) {
    P.llb[j] = P.lb[j];
    P.lub[j] = P.ub[j];
  }
  for (int r = 0; r < P.nr; r++) {
    P.minsl[r] = P.minsl0[r];
    P.maxsl[r] = P.maxsl0[r];
    P.cursor[r] = P.rbeg[r];
  }
  return true;
}

// Binary b at v: every row of its list takes the change of its slacks and
// is queued. 0 while every row can hold; row + 1 when a row's least
// activity exceeds its right-hand side, ~row when an equation's largest
// activity falls short of it.
int probefix(ProbeLift &P, int b, int v) {
  int conflict = 0;
  for (int64_t t = P.bbeg[b]; t < P.bbeg[b + 1]; t++) {
    int r = P.brow[t];
    double a = P.bval[t];
    if (P.state[r] == RS_UNTOUCHED) P.touched[P.ntouched++] = r;
    if (P.state[r] != RS_QUEUED) {
      P.queue[P.qtail] = r;
      P.qtail = P.qtail + 1 == P.nr ? 0 : P.qtail + 1;
      P.qcount++;
      P.state[r] = RS_QUEUED;
    }
    if (v == 1) {
      if (a > 0) P.minsl[r] += a;
      else P.maxsl[r] += a;
    } else {
      if (a > 0) P.maxsl[r] -= a;
      else P.minsl[r] -= a;
    }
    workcounteradd(P.counter, 5.0);
    if (P.minsl[r] > P.tol) {
      conflict = r + 1;
      break;
    }
    if (P.maxsl[r] < -P.tol) {
      conflict = ~r;
      break;
    }
  }
  return conflict;
}

void fixlocal(ProbeLift &P, int b, int v) {
  if (v) P.llb[b] = 1;
  else P.lub[b] = 0;
}

// Runs the queue after x_j was set; 0 when it empties, else the conflict
// code of probefix.
int propagate(ProbeLift &P) {
  double t = P.tol;
  while (P.qcount > 0) {
    int r = P.queue[P.qhead];
    P.qhead = P.qhead + 1 == P.nr ? 0 : P.qhead + 1;
    P.qcount--;
    P.state[r] = RS_PROCESSED;
    workcounteradd(P.counter, 4.0);
    int64_t p = P.cursor[r];
    for (; p < P.rbin[r]; p++) {
      int b = P.rind[p];
      double a = P.rval[p], aa = std::fabs(a);
      workcounteradd(P.counter, 7.0);
      if (P.llb[b] == P.lub[b]) continue;
      int v, code;
      if (aa + P.minsl[r] > t) {
        v = a > 0 ? 0 : 1;
        code = r + 1;
      } else if (P.maxsl[r] - aa < -t) {
        v = a > 0 ? 1 : 0;
        code = ~r;
      } else {
        break;
      }
      fixlocal(P, b, v);
      P.implied[P.nimplied] = b;
      P.reason[P.nimplied++] = code;
      if (int c = probefix(P, b, v)) {
        P.cursor[r] = p + 1;
        return c;
      }
    }
    P.cursor[r] = p;
  }
  return 0;
}

void clearacc(ProbeLift &P) {
  for (int k = 0; k < P.nacc; k++) P.acc[P.acclist[k]] = 0;
  P.nacc = 0;
}

// One row of the explanation (code as probefix returns it), with the
// binary col valued at the opposite of its implied value (-1: none): the
// excess the marked fixings cause, reduced to the fixings it needs, and
// the held columns that can repair it with their share of the excess.
void explainrow(ProbeLift &P, int code, int col, double threshold) {
  int s = code > 0 ? 1 : -1, r = code > 0 ? code - 1 : ~code;
  double f = s > 0 ? P.minsl0[r] : -P.maxsl0[r];
  for (int64_t p = P.rbeg[r]; p < P.rbin[r]; p++) {
    int b = P.rind[p];
    double a = s * P.rval[p];
    int v;
    if (b == col) v = P.llb[b] > 0.5 ? 0 : 1;
    else if (P.mark[b]) v = P.llb[b] > 0.5 ? 1 : 0;
    else continue;
    if (v == 0 && a < 0) f -= a;
    else if (v == 1 && a > 0) f += a;
  }
  workcounteradd(P.counter, 3.0 * static_cast<double>(P.rbin[r] - P.rbeg[r]));
  for (int64_t p = P.rbeg[r]; p < P.rbin[r]; p++) {
    int b = P.rind[p];
    if (b == col || !(P.mark[b] & MK_IMPLIED) || (P.mark[b] & MK_NEEDED)) continue;
    double a = s * P.rval[p];
    if (P.llb[b] > 0.5) {
      if (f - threshold <= a) P.mark[b] |= MK_NEEDED;
      else if (a > 0) f -= a;
    } else {
      if (threshold >= a + f) P.mark[b] |= MK_NEEDED;
      else if (a < 0) f += a;
    }
  }
  workcounteradd(P.counter, 2.0 * static_cast<double>(P.rbin[r] - P.rbeg[r]));
  if (!(f > 0)) return;
  auto repairs = [&](int64_t p, double *rho) {
    int k = P.rind[p];
    double a = s * P.rval[p];
    char c = P.cls[k];
    if (!((c == CL_LOWER && a < 0) || (c == CL_UPPER && a > 0))) return false;
    *rho = std::fabs(a) / f;
    return *rho > 1e-10;
  };
  bool allbin = true, any = false;
  double small = 0;
  for (int64_t p = P.rbin[r]; p < P.rend[r]; p++) {
    double rho;
    if (!repairs(p, &rho)) continue;
    any = true;
    if (P.vtype[P.rind[p]] != 'B') allbin = false;
    if (rho < 1) small += rho;
  }
  workcounteradd(P.counter, 4.0 * static_cast<double>(P.rend[r] - P.rbin[r]));
  // Binaries that together cannot repair the excess count only when one
  // of them repairs it alone.
  bool bigonly = any && allbin && small <= 1 - threshold;
  for (int64_t p = P.rbin[r]; p < P.rend[r]; p++) {
    double rho;
    if (!repairs(p, &rho) || (bigonly && rho < 1)) continue;
    int k = P.rind[p];
    double coef = P.vtype[k] == 'B' ? 1.0 : rho;
    if (P.acc[k] == 0) P.acclist[P.nacc++] = k;
    P.acc[k] = std::max(P.acc[k], coef);
  }
  workcounteradd(P.counter, 6.0 * static_cast<double>(P.rend[r] - P.rbin[r]));
}

// The conflict reached after the fixings of one probe on x_j.
void analyse(ProbeLift &P, int j, int conflict, bool keepacc) {
  P.mark[j] = MK_IMPLIED | MK_NEEDED;
  for (int k = 0; k < P.nimplied; k++) P.mark[P.implied[k]] = MK_IMPLIED;
  P.mark[P.implied[P.nimplied - 1]] |= MK_NEEDED;
  if (!keepacc) clearacc(P);
  double thr = P.tol / 2;
  explainrow(P, conflict, -1, thr);
  for (int k = P.nimplied - 1; k >= 0; k--) {
    int b = P.implied[k];
    bool needed = P.mark[b] & MK_NEEDED;
    P.mark[b] = 0;
    if (needed) explainrow(P, P.reason[k], b, thr);
  }
  P.mark[j] = 0;
  workcounteradd(P.counter, 2.0 * P.nimplied);
}

// The cut of the accumulator; x_j enters unless the cut is combined.
int emitcut(ProbeLift &P, int j, int v, bool combined, const double *x, int *ncuts) {
  int cnt = 0;
  double rhs = -1, act = 0;
  for (int k = 0; k < P.nacc; k++) {
    int c = P.acclist[k];
    double a = P.acc[c];
    if (P.cls[c] == CL_LOWER) {
      P.cutind[cnt] = c;
      P.cutval[cnt++] = -a;
      rhs -= a * P.lb[c];
    } else {
      P.cutind[cnt] = c;
      P.cutval[cnt++] = a;
      rhs += a * P.ub[c];
    }
    act += P.cutval[cnt - 1] * x[c];
  }
  if (!combined) {
    P.cutind[cnt] = j;
    P.cutval[cnt++] = v ? 1.0 : -1.0;
    act += v ? x[j] : -x[j];
    if (v) rhs += 1;
  }
  if (!(act - rhs > 0.001)) return 0;
  if (int rc = addsepcut(P.node, cnt, P.cutind.p, P.cutval.p, '<', CUT_PROBELIFT, 1, 0, rhs, 1.0, 0, P.counter))
    return rc;
  (*ncuts)++;
  return 0;
}

// Back to the state before the probe: the touched rows, the implied
// binaries and x_j.
void restore(ProbeLift &P, int j) {
  for (int k = 0; k < P.ntouched; k++) {
    int r = P.touched[k];
    P.minsl[r] = P.minsl0[r];
    P.maxsl[r] = P.maxsl0[r];
    P.state[r] = RS_UNTOUCHED;
    P.cursor[r] = P.rbeg[r];
  }
  for (int k = 0; k < P.nimplied; k++) {
    int b = P.implied[k];
    P.llb[b] = P.lb[b];
    P.lub[b] = P.ub[b];
  }
  P.llb[j] = P.lb[j];
  P.lub[j] = P.ub[j];
  workcounteradd(P.counter, 8.0 * P.ntouched + 5.0 * P.nimplied);
  P.ntouched = P.nimplied = 0;
  P.qhead = P.qtail = P.qcount = 0;
}

struct Candidate {
  int j;
  double d0, d1;
};

// Probes candidate c at v; *conflict whether the probe ran into a row.
// *combined carries the first half of a combined cut into v = 1.
int probecand(ProbeLift &P, const Candidate &c, int v, const double *x, bool *combined, bool *conflict, int *ncuts) {
  int j = c.j;
  fixlocal(P, j, v);
  int code = probefix(P, j, v);
  *conflict = code != 0;
  int rc = 0;
  if (!code) code = propagate(P);
  else code = 0;  // x_j alone breaks a row: nothing to lift
  if (code && P.nimplied > 0) {
    *conflict = true;
    analyse(P, j, code, *combined);
    if (v == 1 || c.d1 > 0.01) {
      rc = emitcut(P, j, v, *combined, x, ncuts);
      clearacc(P);
      *combined = false;
    } else if (c.d0 <= 0.01) {
      *combined = true;
    } else {
      clearacc(P);
    }
  } else if (code) {
    *conflict = true;
  }
  restore(P, j);
  return rc;
}

}  // namespace

int sepprobeliftcuts(NodeHandle *node, MipRelax *relax, const double *x, int many, int *ncuts, WorkCounter *counter) {
  if (!relax || !relax->lpmodel || !relax->lpmodel->lpwork || !x) return 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  ProbeLift P(env);
  P.mip = mip;
  P.node = node;
  P.counter = counter;
  P.vtype = mip->vtype;
  P.lb = getgloballb(mip);
  P.ub = getglobalub(mip);
  P.n = pd->numvars;
  int m = pd->numconstrs;
  if (P.n <= 0 || m <= 0) return 0;
  const NodeLpResult *lr = node->data->lpresult;
  const double *rc = lr ? lr->rc : nullptr;
  if (!P.cls.alloc(static_cast<size_t>(P.n), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  classify(P, x, rc);
  const RowMatrix *rm = nullptr;
  if (int st = getrowmatrix(env, pd, &rm)) return st;
  if (!rm || !rm->rowbeg) return 0;
  MipBuf<char> usable(env);
  MipBuf<double> mins(env), maxs(env);
  if (!usable.alloc(static_cast<size_t>(m), 0) || !mins.alloc(static_cast<size_t>(m), 0.0) ||
      !maxs.alloc(static_cast<size_t>(m), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int nusable = 0;
  for (int i = 0; i < m; i++) {
    usable[i] = rowslacks(P, rm, pd, i, &mins[i], &maxs[i]);
    nusable += usable[i];
  }
  workcounteradd(counter, 5.0 * static_cast<double>(pd->numnz) + 6.0 * m);
  if (nusable == 0 || checkmiplimits(mip, counter) != 1) return 0;
  if (!buildrows(P, rm, pd, usable, mins, maxs) || !allocstate(P)) return TVK_ERROR_OUT_OF_MEMORY;
  P.tol = std::max(env->IntFeasTol, 0.001);
  // Candidates: fractional free binaries, by the product of the objective
  // changes that forcing them down and up would cost.
  MipBuf<Candidate> cand(env);
  MipBuf<double> score(env);
  MipBuf<int> order(env);
  if (!cand.alloc(static_cast<size_t>(P.n), Candidate{0, 0, 0}) || !score.alloc(static_cast<size_t>(P.n), 0.0) ||
      !order.alloc(static_cast<size_t>(P.n), 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  int nc = 0;
  for (int j = 0; j < P.n; j++) {
    if (P.cls[j] != CL_BINARY) continue;
    double xb = std::min(std::max(x[j], P.lb[j]), P.ub[j]);
    if (xb < 0.01 || xb > 0.99) continue;
    double d0 = 0, d1 = 0;
    pivotobjdelta(relax->lpmodel, j, &d0, &d1, counter, x[j], 0.0, 1.0);
    cand[nc] = Candidate{j, d0, d1};
    score[nc] = (d0 + 1e-6) * (d1 + 1e-6);
    order[nc] = nc;
    nc++;
    if (checkmiplimits(mip, counter) != 1) return 0;
  }
  sortdblintdesc(nc, score.p, order.p);
  int keep = std::min(nc, many ? 100 : 30);
  int found = 0, st = 0;
  for (int k = 0; k < keep && !st; k++) {
    const Candidate &c = cand[order[k]];
    bool combined = false, conflict = false;
    st = probecand(P, c, 0, x, &combined, &conflict, &found);
    if (st || checkmiplimits(mip, counter) != 1) break;
    if (!conflict && c.d0 <= 0.01) continue;
    st = probecand(P, c, 1, x, &combined, &conflict, &found);
    clearacc(P);
    if (st || checkmiplimits(mip, counter) != 1) break;
  }
  *ncuts += found;
  return st;
}

}  // namespace tvk
