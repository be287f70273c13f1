/*
 * Reads two-column implications out of longer model rows, adds them to a copy of the node LP and
 * queues as cuts those that get a non-zero dual there. sepdisagglpcuts drives this: it collects
 * the rows under the global bounds, copies the LP with the node's basis, solves it under a work
 * cap and reads the duals of the added rows. The basis has to be set before the rows are added,
 * because it covers the original rows only. The flag mip->disagg is shared between calls, and once
 * cleared it makes later calls return at once.
 */
#include "cuts/disagglp.h"

#include <cmath>

#include "derived/derived.h"
#include "env/env.h"
#include "env/limits.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "mip/relax.h"
#include "mipsets/solpool.h"
#include "model/adds.h"
#include "model/model.h"
#include "node/node.h"
#include "solve/solve.h"
#include "torvek_c.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Reaching this limit ends the collection without an error and keeps the rows found. It also keeps
// the count within an int for the later model calls.
constexpr int64_t MAXDISAGGROWS = 1000000000;

void charge(WorkCounter *counter, double w) {
  if (counter) counter->work += w;
}

// Room for one more row: capacity grows by a fifth plus 100.
int growdisaggrows(Env *env, DisaggRows *r) {
  if (r->count < r->cap) return 0;
  // Capacity goes from 0 to 100, then to 220. It is recorded only after all five arrays have
  // grown, so a failed resize leaves the old value standing.
  int64_t cap = static_cast<int64_t>(r->cap * 1.2) + 100;
  if (!envresize(env, &r->beg, static_cast<size_t>(cap) + 1) || !envresize(env, &r->ind, 2 * static_cast<size_t>(cap)) ||
      !envresize(env, &r->val, 2 * static_cast<size_t>(cap)) || !envresize(env, &r->rhs, static_cast<size_t>(cap)) ||
      !envresize(env, &r->type, static_cast<size_t>(cap)))
    return 10001;
  // Appending a row writes just the start after it, so the very first start has to be set here.
  if (r->cap == 0) r->beg[0] = 0;
  r->cap = cap;
  return 0;
}

bool isbinarycol(char type, double l, double u) { return type != 'C' && l == 0.0 && u == 1.0; }

}  // namespace

void freedisaggrows(Env *env, DisaggRows *rows) {
  envfreearray(env, rows->beg);
  envfreearray(env, rows->ind);
  envfreearray(env, rows->val);
  envfreearray(env, rows->rhs);
  envfreearray(env, rows->type);
  *rows = DisaggRows{};
}

// Take 10y + 3x + 4z <= 10 with y binary, x in [0, 2] and z in [0, 1]. The slack over the minimum
// activity is R = 10, which y = 1 uses up. So x must then stay at 0, which gives x + 2y <= 2.
int collectdisaggrows(MipWork *mip, const double *lb, const double *ub, DisaggRows *rows, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  int m = pd->numconstrs;
  const RowMatrix *rm = nullptr;
  if (m == 0) return 0;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const char *vt = mip->vtype;
  double inf = env->TORV_PAR_INFBOUND, inttol = env->IntFeasTol;
  for (int i = 0; i < m; i++) {
    charge(counter, 4.0);
    int len = static_cast<int>(rm->rowend[i] - rm->rowbeg[i]);
    if (len <= 2) continue;
    const int32_t *ind = rm->rowind + rm->rowbeg[i];
    const double *val = rm->rowval + rm->rowbeg[i];
    // The row as S a x <= S rhs ('>' rows are stored negated): an
    // equation both ways, the '>' reading first.
    for (int S = pd->sense[i] == '=' ? -1 : 1; S <= 1; S += 2) {
      double work = 0;
      double R = S * pd->rhs[i] - minactivity(len, ind, val, lb, ub, &work, S);
      charge(counter, 4.0 * len);
      // An infinite activity or right-hand side gives no finite slack to reason with.
      if (!(std::fabs(R) < inf)) continue;
      int dom = -1;
      // If several binaries can take up the slack, the last one in the row is used.
      for (int t = 0; t < len; t++)
        if (isbinarycol(vt[ind[t]], lb[ind[t]], ub[ind[t]]) && std::fabs(val[t]) >= R - 1e-6) dom = t;
      if (dom < 0) continue;
      double ad = std::fabs(val[dom]);
      // 1 when the binary uses up the slack at value 1, 0 when it does so at value 0.
      int consume = S * val[dom] > 0 ? 1 : 0;
      double V = std::fmax(R - ad, 0.0);
      charge(counter, 7.0 * len);
      for (int t = 0; t < len; t++) {
        if (t == dom) continue;
        int j = ind[t];
        double aj = std::fabs(val[t]), delta = ub[j] - lb[j];
        if (aj == 0.0 || !(delta < inf)) continue;
        // How far column j can still move once the binary has taken its share. Integer columns
        // round down, so V = 2 with aj = 3 gives 0 and the column is stuck at its bound.
        double z = vt[j] == 'C' ? V / aj : std::floor(inttol + V / aj);
        // z < delta leaves out fixed columns. The last test asks that, with the binary at its
        // other value, the row lets column j cross its whole range.
        if (!(z <= 1e-10) || !(z < delta) || !(R - 1e-4 > aj * delta)) continue;
        bool clique = isbinarycol(vt[j] == 'B' ? 'I' : vt[j], lb[j], ub[j]);
        if (clique ? env->CliqueCuts == 0 : env->ImpliedCuts == 0) continue;
        if (rows->count >= MAXDISAGGROWS) return 0;
        if (int rc = growdisaggrows(env, rows)) return rc;
        int64_t p = 2 * rows->count;
        double rhs = 0;
        rows->ind[p] = j;
        // A positive coefficient holds column j at its lower bound, a negative one at its upper
        // bound, written with -1 to keep the sense '<'.
        if (S * val[t] > 0) {
          rows->val[p] = 1.0;
          rhs = lb[j];
        } else {
          rows->val[p] = -1.0;
          rhs = -ub[j];
        }
        rows->ind[p + 1] = ind[dom];
        // The binary's term relaxes the bound by the full range delta when the binary does not use
        // the slack. If that is at value 0, the constant delta moves to the right-hand side.
        if (consume) {
          rows->val[p + 1] = delta;
          rhs += delta;
        } else {
          rows->val[p + 1] = -delta;
        }
        rows->rhs[rows->count] = rhs;
        rows->type[rows->count] = static_cast<int8_t>(clique ? CUT_CLIQUE : CUT_IMPLBD);
        rows->count++;
        rows->beg[rows->count] = 2 * rows->count;
        charge(counter, 1.0);
      }
    }
  }
  return 0;
}

}  // namespace tvk

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The re-solve of the node LP with the implication rows added: Status,
// objective value (has 0 without an LP result) and the row duals.
struct DisaggLp {
  Model *copy = nullptr;
  int status = 0;
  double obj = 0;
  int hasobj = 0;
};

int solvedisagglp(DisaggLp &s, WorkCounter *counter) {
  TVKmodel *h = handle(s.copy);
  if (int rc = solvemodel(s.copy, counter)) return rc;
  if (int rc = TVKgetintattr(h, "Status", &s.status)) return rc;
  // A missing objective value is not an error here; it is recorded for the caller to judge.
  s.hasobj = TVKgetdblattr(h, "ObjVal", &s.obj) == 0;
  return 0;
}

// The node's basis on the copy when it matches the relaxation's shape.
int setnodebasis(NodeData *d, Model *copy, int n, int m) {
  // A basis of another shape is left out without an error, and the copy is then solved without it.
  if (d->basisrows != m) return 0;
  Env *env = copy->env;
  MipBuf<int32_t> cs(env), rs(env);
  const int32_t *col = d->colstat, *row = d->rowstat;
  if (!col && d->packedbasis) {
    if (!cs.alloc(static_cast<size_t>(n), 0) || !rs.alloc(static_cast<size_t>(m), 0)) return 10001;
    unpackbasisbits(n, m, d->packedbasis, cs.p, rs.p);
    col = cs.p;
    row = rs.p;
  }
  if (!col || !row) return 0;
  TVKmodel *h = handle(copy);
  if (int rc = TVKsetintattrarray(h, "VBasis", 0, n, const_cast<int *>(col))) return rc;
  return m > 0 ? TVKsetintattrarray(h, "CBasis", 0, m, const_cast<int *>(row)) : 0;
}

}  // namespace

int sepdisagglpcuts(NodeHandle *node, MipRelax *relax, int *ncuts, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  Model *lp = relax ? relax->lpmodel : nullptr;
  NodeLpResult *res = d->lpresult;
  if (!lp || !lp->pdata || !res || !res->x || !res->pi || !mip->disagg) return 0;
  if (env->CliqueCuts == 0 && env->ImpliedCuts == 0) return 0;
  if (!d->colstat && !d->packedbasis) return 0;
  MipWork *top = mip->top ? mip->top : mip;
  bool restarted = top->restarts > 0;
  double param = env->TORV_PAR_DISAGGLPWORK;
  // A positive parameter sets the cap in units of 1e9. Otherwise it is half of the search's work,
  // or a hundredth after a restart, plus 1e8: work of 1e10 gives 5.1e9 or 2e8.
  double B = param > 0 ? param * 1e9 : (restarted ? 0.01 : 0.5) * getmipwork(top, -1) + 1e8;
  DisaggRows rows;
  int rc = collectdisaggrows(mip, getgloballb(mip), getglobalub(mip), &rows, counter);
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  // With 300 model rows more than 30 implications are needed, and from 1000 rows on more than 100.
  double few = std::fmin(0.1 * m, 100.0);
  if (rc || static_cast<double>(rows.count) <= few) {
    freedisaggrows(env, &rows);
    return rc;
  }
  DisaggLp s;
  rc = dupmodel(lp, nullptr, &s.copy);
  if (!rc) rc = setnodebasis(d, s.copy, n, m);
  if (!rc) rc = addconstrsinternal(s.copy, static_cast<int>(rows.count), 2 * rows.count, rows.beg, rows.ind, rows.val,
                                   nullptr, nullptr, rows.rhs, nullptr);
  Env *ce = s.copy ? s.copy->env : nullptr;
  if (!rc) rc = resetsublimits(ce);
  if (!rc) {
    ce->Method = 1;
    capvtimelimit(ce, counter, B);
    rc = solvedisagglp(s, counter);
  }
  // U is the bound gain that counts as large: a node bound of -40 gives 0.1 * 41 = 4.1.
  double b = d->bound, U = 0.1 * (1 + std::fabs(b));
  // A limit of the whole solve ends the call; a copy without an LP result
  // also switches the separator off.
  auto ended = [&]() {
    if (checklimits(env, counter)) return true;
    if (s.hasobj) return false;
    mip->disagg = 0;
    return true;
  };
  bool done = rc != 0 || ended();
  // A first solve cut short by its cap gets a second one with four times the cap, but only if the
  // bound has already risen by U. The limit is first copied back from the relaxation, so the new
  // cap does not build on the old one.
  if (!done && s.status == TVK_TIME_LIMIT && !restarted) {
    if (s.obj - b >= U) {
      ce->TORV_PAR_VTIMELIMIT = lp->env->TORV_PAR_VTIMELIMIT;
      capvtimelimit(ce, counter, 4 * B);
      rc = solvedisagglp(s, counter);
      done = rc != 0 || ended();
    } else {
      mip->disagg = 0;
      done = true;
    }
  }
  // Added rows cannot lower the optimum of a minimisation, so a value below the node bound is not
  // used.
  if (!done && s.obj - b < -1e-6) {
    mip->disagg = 0;
    done = true;
  }
  int found = 0;
  if (!done) {
    MipBuf<double> pi(env);
    if (!pi.alloc(static_cast<size_t>(rows.count), 0.0)) rc = 10001;
    // The implication rows follow the m original rows, so their duals start at index m.
    if (!rc) rc = TVKgetdblattrarray(handle(s.copy), "Pi", m, static_cast<int>(rows.count), pi.p);
    for (int64_t r = 0; !rc && r < rows.count; r++) {
      if (!(std::fabs(pi[r]) > 1e-6)) continue;
      int64_t p = rows.beg[r];
      rc = addsepcut(node, 2, rows.ind + p, rows.val + p, '<', rows.type[r], 1, 1, rows.rhs[r], 1.0, 0, counter);
      if (!rc) found++;
    }
    // With the parameter at -1 the separator goes on only if the gain exceeds U and enough rows
    // were binding: out of 500 rows, more than 50.
    if (!rc && param == -1 && (s.obj - b <= U || found <= std::fmin(0.1 * rows.count, 100.0))) mip->disagg = 0;
  }
  *ncuts += found;
  // Errors after the copy was requested also pass through here, so the copy and the rows are
  // released on those paths too.
  freemodelinternal(&s.copy);
  freedisaggrows(env, &rows);
  return rc;
}

}  // namespace tvk
