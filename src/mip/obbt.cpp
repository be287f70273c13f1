/*
 * Tightens the bounds of selected columns and the big-M rows of a MIP record by solving many LPs
 * over a private copy of its relaxation, then decides whether the search should start afresh.
 * runobbt drives it all: it gathers candidates, builds the copy, swaps the objective for a cutoff
 * row, runs the column phase level by level and the big-M phase after it, and may re-solve the
 * root to judge the gain. The phases share an ObbtWork, which holds a copy of the LP's rows,
 * scratch arrays, the timer and the ratio rings. That copy goes stale with each change to the LP,
 * so obbttakerows has to follow before the next phase step. An ObbtRun owns what must be released
 * or put back on every return.
 */
#include "mip/obbt.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "mip/adaptmap.h"
#include "mip/adaptrows.h"
#include "mip/obbtbigm.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/obbtcluster.h"
#include "mip/obbtcols.h"
#include "mip/workerctx.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The same address under the public type, so ownership stays with the internal model.
TVKmodel *api(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The candidate columns of the adaptive entries: the continuous column of a
// switching row, the columns of a bilinear or nonlinear entry.
int collectcands(MipWork *mip, int32_t *cands, int *count, WorkCounter *counter) {
  const AdaptRowMap *map = mip->adaptmap;
  const int n = mip->model->pdata->numvars;
  *count = 0;
  if (!map) return 0;
  // A column can sit in several entries; the marks let it in once, so cands needs room for no more
  // than n entries.
  MipBuf<unsigned char> seen(mipenv(mip));
  if (!seen.alloc(static_cast<size_t>(n), 0)) return OOM;
  // Drops -1, which stands for no column, indices past the model's own columns, and column types
  // other than 'C' and 'I'.
  auto take = [&](int j) {
    if (j < 0 || j >= n || seen[j]) return;
    char t = mip->vtype[j];
    if (t != 'C' && t != 'I') return;
    seen[j] = 1;
    cands[(*count)++] = j;
  };
  for (int e = 0; e < map->count; e++) {
    workcounteradd(counter, 6.0);
    // A switching entry fills a alone, and b then stays -1 for take to drop.
    int a = -1, b = -1;
    if (getadaptentrykind(map, e) == ADAPT_SWITCH) getadaptentry(map, e, nullptr, nullptr, &a, nullptr);
    else adaptentrycols(map, mip, e, &a, &b);
    take(a);
    take(b);
  }
  // Ten or fewer columns count as none, so a caller sees either 0 or at least 11.
  if (*count < 11) *count = 0;
  else workcounteradd(counter, 2.0 * *count + n);
  return 0;
}

// Sets the LP objective to zero and adds the objective-cutoff row.
int setupobjective(ObbtWork *w, double **savedobj, double *savedcon, int *savedsense, int *hadq,
                   WorkCounter *counter) {
  // The old objective, its constant and its sense go to the caller, since resolveroot needs them
  // to put the real objective back. Must run after the solve that uses the LP's own objective.
  TVKmodel *L = api(w->lp);
  Env *env = w->env;
  const int nc = w->lpcols;
  double *obj = envalloc<double>(env, static_cast<size_t>(nc) + 1);
  double *zero = envzalloc<double>(env, static_cast<size_t>(nc) + 1);
  w->cutind = envalloc<int32_t>(env, static_cast<size_t>(nc) + 1);
  w->cutval = envalloc<double>(env, static_cast<size_t>(nc) + 1);
  *savedobj = obj;
  // *savedobj and the arrays in w already have owners that free them after a failure; zero is the
  // one local array.
  if (!obj || !zero || !w->cutind || !w->cutval) {
    envfree(env, zero);
    return OOM;
  }
  int sense = 1;
  int rc = TVKgetdblattrarray(L, "Obj", 0, nc, obj);
  if (!rc) rc = TVKgetdblattr(L, "ObjCon", savedcon);
  if (!rc) rc = TVKgetintattr(L, "ModelSense", &sense);
  // Read before TVKdelq drops the quadratic terms. They are not saved, so a nonzero count later
  // keeps runobbt from re-solving the root.
  if (!rc) rc = TVKgetintattr(L, "NumQNZs", hadq);
  *savedsense = sense;
  if (!rc) rc = TVKsetdblattrarray(L, "Obj", 0, nc, zero);
  // Each solve minimises +-x_o.
  if (!rc && sense != 1) rc = TVKsetintattr(L, "ModelSense", 1);
  if (!rc) rc = TVKsetdblattr(L, "ObjCon", 0.0);
  if (!rc) rc = TVKdelq(L);
  envfree(env, zero);
  if (rc) return rc;
  w->cutoff = getcutoff(w->mip);
  w->cutrow = -1;
  w->cutlen = 0;
  // Without a usable cutoff there is no row, and cutrow stays -1.
  if (w->cutoff < 5e99) {
    for (int j = 0; j < nc; j++)
      if (std::fabs(obj[j]) > 1e-10) {
        w->cutind[w->cutlen] = j;
        // The row is written for minimisation. To maximise 3x + 2 (sense -1) with cutoff -10, it
        // becomes -3x <= -10 + 2 = -8, that is 3x + 2 >= 10.
        w->cutval[w->cutlen++] = sense * obj[j];
      }
    workcounteradd(counter, 2.0 * w->cutlen + nc);
    w->cutrhs = w->cutoff - sense * *savedcon;
    // The row count has to be current here, because it becomes the index of the row appended next.
    if ((rc = TVKupdatemodel(L))) return rc;
    int rows = 0;
    if ((rc = TVKgetintattr(L, "NumConstrs", &rows))) return rc;
    if ((rc = TVKaddconstr(L, w->cutlen, w->cutind, w->cutval, '<', w->cutrhs, "cutoff"))) return rc;
    w->cutrow = rows;
  }
  return TVKupdatemodel(L);
}

// Sized by lpcols, so obbttakerows must have run. After a failure the arrays already made stay in
// w for freeobbtwork.
int allocscratch(ObbtWork *w) {
  Env *env = w->env;
  size_t nc = static_cast<size_t>(w->lpcols) + 1;
  w->acc = envalloc<double>(env, nc);
  w->touched = envalloc<int32_t>(env, nc);
  w->cmpind = envalloc<int32_t>(env, nc);
  w->cmpval = envalloc<double>(env, nc);
  if (!w->acc || !w->touched || !w->cmpind || !w->cmpval) return OOM;
  for (size_t j = 0; j < nc; j++) w->acc[j] = 1e-200;
  return 0;
}

// Loads the global bounds into the OBBT LP.
int loadglobalbounds(ObbtWork *w) {
  // Covers the first ncols columns, the model's own; further columns of the LP keep their bounds.
  // The closing update also applies other changes still pending on the LP.
  TVKmodel *L = api(w->lp);
  int rc = TVKsetdblattrarray(L, "LB", 0, w->ncols, getgloballb(w->mip));
  if (!rc) rc = TVKsetdblattrarray(L, "UB", 0, w->ncols, getglobalub(w->mip));
  if (!rc) rc = TVKupdatemodel(L);
  return rc;
}

// The root relaxation's basis as the start of the OBBT LP, when both have
// the same shape.
void copyrootbasis(ObbtWork *w) {
  Env *env = w->env;
  TVKmodel *R = api(w->rootrelax->lpmodel), *L = api(w->lp);
  int rc = 0, rn = 0, rm = 0;
  if (TVKgetintattr(R, "NumVars", &rn) || TVKgetintattr(R, "NumConstrs", &rm)) return;
  // The shape in w comes from obbttakerows and is compared before setupobjective, whose extra
  // cutoff row would make the row counts differ.
  if (rn != w->lpcols || rm != w->lprows) return;
  int *vb = envalloc<int>(env, static_cast<size_t>(rn) + 1), *cb = envalloc<int>(env, static_cast<size_t>(rm) + 1);
  if (vb && cb) {
    rc = TVKgetintattrarray(R, "VBasis", 0, rn, vb);
    if (!rc) rc = TVKgetintattrarray(R, "CBasis", 0, rm, cb);
    // A failure here is not reported: the basis is a starting point, and the LP can be solved
    // without it.
    if (!rc && !TVKsetintattrarray(L, "VBasis", 0, rn, vb)) TVKsetintattrarray(L, "CBasis", 0, rm, cb);
  }
  envfree(env, vb);
  envfree(env, cb);
}

// The root relaxation's point, null when it has none.
double *rootpoint(ObbtWork *w) {
  // The caller owns the array. Null also covers a failed allocation; runobbt then skips the filter
  // and keeps all candidates.
  double *x = envalloc<double>(w->env, static_cast<size_t>(w->ncols) + 1);
  if (!x) return nullptr;
  int rn = 0;
  TVKmodel *R = api(w->rootrelax->lpmodel);
  if (TVKgetintattr(R, "NumVars", &rn) || rn < w->ncols || TVKgetdblattrarray(R, "X", 0, w->ncols, x)) {
    envfree(w->env, x);
    return nullptr;
  }
  return x;
}

// Candidate ranks by cluster score; *levels the number of ranks.
int rankcands(ObbtWork *w, int ncand, const int32_t *cands, int32_t *rank, int *levels, WorkCounter *counter) {
  MipWork *mip = w->mip;
  Env *env = w->env;
  const int n = w->ncols;
  for (int k = 0; k < ncand; k++) rank[k] = 0;
  *levels = 1;
  // With quadratic or nonlinear rows there is no ranking: all candidates share rank 0 and form one
  // level.
  if (hasqcornl(mip->model)) return 0;
  MipBuf<int32_t> cl(env);
  if (!cl.alloc(static_cast<size_t>(n), -1)) return OOM;
  int nclu = 0;
  if (int rc = clusterobbtcands(mip, ncand, cands, cl.p, &nclu, counter)) return rc;
  if (nclu == 0) return 0;
  for (int k = 0; k < ncand; k++)
    if (cl[cands[k]] < 0) cl[cands[k]] = nclu;
  // Candidates outside the clusters share one extra cluster, numbered nclu. It is counted even
  // when empty; the level loop in runobbt passes over empty levels.
  int total = nclu + 1;
  MipBuf<double> score(env);
  MipBuf<int32_t> order(env), pos(env);
  if (!score.alloc(static_cast<size_t>(total), 0.0) || !order.alloc(static_cast<size_t>(total), 0) ||
      !pos.alloc(static_cast<size_t>(total), 0))
    return OOM;
  if (int rc = scoreobbtclusters(w->root, ncand, cands, total, cl.p, score.p, counter)) return rc;
  for (int c = 0; c < total; c++) order[c] = c;
  sortdblintdesc(total, score.p, order.p);
  // Inverts the sorted order into ranks. Scores 2, 5, 1 for clusters 0, 1, 2 sort to the order 1,
  // 0, 2, so a column of cluster 1 gets rank 0 and one of cluster 0 gets rank 1.
  for (int q = 0; q < total; q++) pos[order[q]] = q;
  for (int k = 0; k < ncand; k++) rank[k] = pos[cl[cands[k]]];
  workcounteradd(counter, 3.0 * ncand);
  *levels = total;
  return 0;
}

// Code under which a complete point goes to the solution pool.
constexpr int SOL_POINT = 1;

// Whether the first n values of x are integral where the column type asks.
bool integralpoint(const MipWork *mip, const double *x, int n, double tol) {
  for (int j = 0; j < n; j++)
    if (mip->vtype[j] != 'C' && std::fabs(x[j] - std::nearbyint(x[j])) > tol) return false;
  return true;
}

// The root relaxation again under the tightened bounds: *again 1 when it
// is infeasible, cut off, integral (its point then goes to the solution
// pool) or its bound rose enough to start the search afresh.
int resolveroot(ObbtWork *w, const double *obj, double objcon, int sense, double previous, bool adaptchanged,
                int *again, WorkCounter *counter) {
  TVKmodel *L = api(w->lp);
  MipWork *mip = w->mip;
  *again = 0;
  int rc = 0;
  // The row stood in for the objective during the tightening; with the real objective back, its
  // bound is compared with the cutoff directly.
  if (w->cutrow >= 0) {
    int row = w->cutrow;
    rc = TVKdelconstrs(L, 1, &row);
    w->cutrow = -1;
  }
  if (!rc) rc = TVKsetdblattrarray(L, "Obj", 0, w->lpcols, obj);
  if (!rc) rc = TVKsetdblattr(L, "ObjCon", objcon);
  if (!rc) rc = TVKsetintattr(L, "ModelSense", sense);
  // Also applies the row removal and the objective set above, so it has to come last before the
  // solve.
  if (!rc) rc = loadglobalbounds(w);
  if (rc) return rc;
  Env *le = w->lp->env;
  int keep = le->TORV_PAR_WARMBASIS;
  // Changed for this one solve and put back before the return code is looked at, so an error
  // leaves the setting as it was.
  if (adaptchanged) le->TORV_PAR_WARMBASIS = 3;
  rc = solvemodel(w->lp, counter);
  le->TORV_PAR_WARMBASIS = keep;
  int lpstatus = 0;
  if (rc || (rc = TVKgetintattr(L, "Status", &lpstatus))) return rc;
  // The bounds may rest on the cutoff row, so infeasibility here can mean that no better solution
  // is left, not that the model has none.
  if (lpstatus == TVK_INFEASIBLE || lpstatus == TVK_CUTOFF) {
    *again = 1;
    return 0;
  }
  // Any other end, such as a limit, gives no verdict and is no error.
  if (lpstatus != TVK_OPTIMAL) return 0;
  double z = 0.0;
  if ((rc = TVKgetdblattr(L, "ObjVal", &z))) return rc;
  // In minimisation form, as the cutoff and previous are: a maximum of 12 becomes -12.
  z *= sense;
  if (z >= getcutoff(mip)) {
    *again = 1;
    return 0;
  }
  const int n = w->ncols;
  if ((rc = TVKgetdblattrarray(L, "X", 0, n, w->x))) return rc;
  // An integral point is evaluated on the model itself, since the relaxation's objective value
  // need not be the model's.
  if (integralpoint(mip, w->x, n, w->env->IntFeasTol)) {
    double value = 0.0;
    if ((rc = evalobj(mip->model, w->x, &value))) return rc;
    MipWork *top = mip->top ? mip->top : mip;
    // The top record may have no workers yet; the point is then handed over with a null worker.
    WorkerContext *worker = top->workers && top->workercount > 0 ? top->workers[0] : nullptr;
    if ((rc = addheursol(w->root, worker, w->x, SOL_POINT, nullptr, counter, value))) return rc;
    *again = 1;
    return 0;
  }
  // The rise must exceed a tenth of the old bound and at least 0.1: from 50 the new bound must
  // pass 55, from 0.5 it must pass 0.6.
  if (z > previous + std::fmax(0.1, 0.1 * std::fabs(previous))) *again = 1;
  return 0;
}

// Declared early in runobbt so that its destructor cleans up on each later return, including those
// for errors.
struct ObbtRun {
  Env *env;
  MipWork *mip;
  ObbtWork *w = nullptr;
  MipRelax *relax = nullptr;
  AdaptRowMap *savedmap = nullptr;
  bool swapped = false;
  double *obj = nullptr;
  double *ref = nullptr;
  int32_t *bigm = nullptr;     // big-M candidate rows, best first
  double *bigmscore = nullptr;
  AdaptCons *phasebuf = nullptr;  // the big-M phase's changes to the OBBT LP
  ~ObbtRun() {
    // A flag of its own, because a null savedmap is a valid state to restore. The private map is
    // freed here, so nothing that outlives the run may point into it.
    if (swapped) {
      freeadaptmap(env, &mip->adaptmap);
      mip->adaptmap = savedmap;
    }
    // Goes before the relaxation: w merely points to it and to its LP.
    freeobbtwork(env, &w);
    freerelax(env, &relax);
    envfree(env, obj);
    envfree(env, ref);
    envfreearray(env, bigm);
    envfreearray(env, bigmscore);
    freeadaptcons(env, &phasebuf);
  }
};

// The LP rows of the OBBT record in stored form, as the big-M phase reads
// them: a '>' row with its values and right-hand side negated.
int storedrows(const ObbtWork *w, MipBuf<double> &val, MipBuf<double> &rhs) {
  // Rows lie one after another, so the last row's end is the entry count. The copies match w's
  // rows at the time of the call and must be made again after obbttakerows.
  int64_t nz = w->lprows > 0 ? w->rowend[w->lprows - 1] : 0;
  if (!val.alloc(static_cast<size_t>(nz) + 1, 0.0) || !rhs.alloc(static_cast<size_t>(w->lprows) + 1, 0.0)) return OOM;
  for (int i = 0; i < w->lprows; i++) {
    // The row x - 2y >= 4 is stored as -x + 2y with right-hand side -4; '<' and '=' rows are
    // copied as they are.
    double s = w->sense[i] == '>' ? -1.0 : 1.0;
    for (int64_t e = w->rowbeg[i]; e < w->rowend[i]; e++) val[e] = s * w->rowval[e];
    rhs[i] = s * w->rhs[i];
  }
  return 0;
}

// The mean of the filled slots of a ring of ratios.
double ringmean(const double *ring, int fill) {
  double m = 0.0;
  for (int k = 0; k < fill; k++) m += ring[k];
  // An empty ring gives 0, so a phase without results adds nothing to the final decisions.
  return fill > 0 ? m / fill : 0.0;
}

}  // namespace

// Also nulls the caller's pointer, so a second call does nothing. The LP, the relaxation and the
// root node are borrowed and stay untouched.
void freeobbtwork(Env *env, ObbtWork **work) {
  if (!work || !*work) return;
  ObbtWork *w = *work;
  envfree(env, w->cutind);
  envfree(env, w->cutval);
  envfree(env, w->rowbeg);
  envfree(env, w->rowend);
  envfree(env, w->rowind);
  envfree(env, w->rowval);
  envfree(env, w->rhs);
  envfree(env, w->sense);
  envfree(env, w->acc);
  envfree(env, w->touched);
  envfree(env, w->cmpind);
  envfree(env, w->cmpval);
  envfree(env, w->pi);
  envfree(env, w->x);
  envfree(env, w->colring);
  envfreep(env, work);
}

// Refreshes w's copy of the LP's rows and its two counts. Buffers grow and are kept between calls,
// but growing may move them, so pointers taken earlier must be fetched again. The counts are set
// last, after all reads have succeeded.
int obbttakerows(Model *lp, ObbtWork *w) {
  Env *env = w->env;
  TVKmodel *L = api(lp);
  int rows = 0, cols = 0, nz = 0;
  // Pending changes would be missing from the counts read below.
  int rc = TVKupdatemodel(L);
  if (!rc) rc = TVKgetintattr(L, "NumConstrs", &rows);
  if (!rc) rc = TVKgetintattr(L, "NumVars", &cols);
  // With null arrays the call just reports the number of entries, which sizes the buffers for the
  // second call.
  if (!rc) rc = TVKgetconstrs(L, &nz, nullptr, nullptr, nullptr, 0, rows);
  if (rc) return rc;
  if (rows + 1 > w->rowslots) {
    size_t r = static_cast<size_t>(rows) + 1;
    if (!envresize(env, &w->rowbeg, r) || !envresize(env, &w->rowend, r) || !envresize(env, &w->rhs, r) ||
        !envresize(env, &w->sense, r))
      return OOM;
    // Raised after all four arrays have grown, so a failure halfway leaves the old, smaller
    // capacity on record.
    w->rowslots = rows + 1;
  }
  size_t dual = static_cast<size_t>(rows > cols ? rows : cols) + 1;
  if (!envresize(env, &w->pi, dual) || !envresize(env, &w->x, dual)) return OOM;
  if (nz + 1 > w->rowcap) {
    if (!envresize(env, &w->rowind, static_cast<size_t>(nz) + 1) ||
        !envresize(env, &w->rowval, static_cast<size_t>(nz) + 1))
      return OOM;
    w->rowcap = nz + 1;
  }
  MipBuf<int> beg(env);
  if (!beg.alloc(static_cast<size_t>(rows) + 1, 0)) return OOM;
  if ((rc = TVKgetconstrs(L, &nz, beg.p, w->rowind, w->rowval, 0, rows))) return rc;
  for (int i = 0; i < rows; i++) {
    w->rowbeg[i] = beg[i];
    // The API gives row starts alone: starts 0, 3, 5 with 9 entries give the ends 3, 5, 9.
    w->rowend[i] = i + 1 < rows ? beg[i + 1] : nz;
  }
  if (rows > 0) {
    if ((rc = TVKgetdblattrarray(L, "RHS", 0, rows, w->rhs))) return rc;
    if ((rc = TVKgetcharattrarray(L, "Sense", 0, rows, w->sense))) return rc;
  }
  w->lprows = rows;
  w->lpcols = cols;
  return 0;
}

// Returns 0 or an error code. *restart becomes 1 when the caller should begin the search again;
// the record's global bounds then already hold what was tightened. Returning early for lack of
// candidates leaves it at 0.
int runobbt(NodeHandle **root, MipRelax *rootrelax, int *restart, WorkCounter *counter) {
  *restart = 0;
  MipWork *mip = (*root)->data->mip;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars;
  ObbtRun run{env, mip};

  // The request of a run that asked for the restart lives on the top
  // record, which outlasts the restart.
  MipWork *top = mip->top ? mip->top : mip;
  // A pending request overrides the parameter once: it is cleared here, so a later run falls back
  // to the parameter unless a new request is made.
  int level = top->obbtlevel ? top->obbtlevel : env->OBBT;
  top->obbtlevel = 0;
  // f is the ratio measure used by the filter and the decisions, wf the share of candidates that
  // sizes the ring windows, and sf the success share asked for at the end. Quadratic and nonlinear
  // models get a smaller f and sf.
  double f = 0.15, wf = 0.15, sf = 0.6;
  if (hasqcornl(mip->model)) {
    f = hasnlconstr(mip->model) ? 0.025 : 0.05;
    wf = 0.25;
    sf = 0.2;
  }
  double W = getmipwork(mip, -1);
  // C caps the total work and B is one budget. With W = 1e10 and rootlpwork = 2e9, C is 4e9; up to
  // level 2, B is the smaller of 1.1e9 and 3.2e9, and above that it is C.
  double C = 0.3 * W + 1e9;
  double B = level <= 2 ? std::fmin(0.1 * W + 1e8, 1.1 * mip->rootlpwork + 1e9) : C;
  WorkTimer timer;
  worktimerinit(&timer, 0);
  worktimerstart(&timer, counter);
  worktimersetbudget(&timer, B);

  // A fresh map of the adaptive entries for the private copy; the record's
  // own comes back at the end.
  run.savedmap = mip->adaptmap;
  mip->adaptmap = nullptr;
  // Set right after the swap, so that a failure in building the new map still brings the old one
  // back.
  run.swapped = true;
  if (run.savedmap) {
    if (int rc = newadaptmap(env, &mip->adaptmap, n)) return rc;
    if (int rc = growadaptrowmap(env, mip->adaptmap, rootrelax->lpmodel->pdata->numconstrs)) return rc;
    if (int rc = buildtermadaptmap(env, mip, counter)) return rc;
  }
  if (int rc = createrelax(mip, -1, &run.relax, 1, counter)) return rc;
  Model *lp = run.relax->lpmodel;
  Env *lpenv = lp->env;
  if (int rc = forwardcallback(mip->model, lp)) return rc;
  int bil = 0, bie = 0;
  bilinblockrows(mip->model->pdata, &bil, &bie);
  // An empty range bil to bie means no bilinear block rows. The rows are added before
  // obbttakerows, so the first row copy has them.
  if (env->OBBT > 2 || bil == bie) {
    lpenv->TORV_PAR_ADAPTCONS = env->TORV_PAR_ADAPTCONS ? env->TORV_PAR_ADAPTCONS : 2;
    if (int rc = buildvbadaptrows(lpenv, run.relax, mip, counter)) return rc;
  }

  MipBuf<int32_t> cands(env), rank(env);
  if (!cands.alloc(static_cast<size_t>(n) + 1, -1) || !rank.alloc(static_cast<size_t>(n) + 1, 0)) return OOM;
  int ncand = 0, nbigm = 0;
  if (int rc = collectcands(mip, cands.p, &ncand, counter)) return rc;

  // Zeroed memory gives capacities of 0 and null arrays, so the first obbttakerows grows
  // everything from nothing.
  ObbtWork *w = envzalloc<ObbtWork>(env, 1);
  if (!w) return OOM;
  run.w = w;
  w->env = env;
  w->mip = mip;
  w->root = *root;
  w->rootrelax = rootrelax;
  w->relax = run.relax;
  w->lp = lp;
  w->ncols = n;
  w->f = f;
  w->cutflag = env->OBBT != 1;
  w->level = level;
  // Zero would name a real row, so "no cutoff row" has to be set explicitly.
  w->cutrow = -1;
  if (int rc = obbttakerows(lp, w)) return rc;
  if (int rc = selectbigmrows(mip, rootrelax, lp, &run.bigm, &run.bigmscore, &nbigm, counter)) return rc;
  // Since ncand is 0 or at least 11, this ends the run exactly when there are no columns and fewer
  // than 10 big-M rows.
  if (ncand + nbigm < 10) return 0;

  int levels = 1;
  if (ncand > 0)
    if (int rc = rankcands(w, ncand, cands.p, rank.p, &levels, counter)) return rc;

  // Both lists start as the candidates; those whose root value sits close
  // to the bound in question go before any solve.
  MipBuf<int32_t> lower(env), upper(env), lowerall(env), upperall(env);
  if (!lower.alloc(static_cast<size_t>(ncand) + 1, -1) || !upper.alloc(static_cast<size_t>(ncand) + 1, -1) ||
      !lowerall.alloc(static_cast<size_t>(ncand) + 1, -1) || !upperall.alloc(static_cast<size_t>(ncand) + 1, -1))
    return OOM;
  int nlo = ncand, nup = ncand;
  for (int k = 0; k < ncand; k++) lowerall[k] = upperall[k] = cands[k];
  // The two lists shrink independently, as a column may be far from one bound and close to the
  // other.
  run.ref = rootpoint(w);
  if (run.ref)
    for (int pass = 0; pass < 2; pass++)
      obbtfiltercands(lowerall.p, upperall.p, getgloballb(mip), getglobalub(mip), run.ref, &nlo, &nup, nullptr, f,
                      nullptr, counter);
  int left = nlo > nup ? nlo : nup;
  // The ring keeps the ratios of a window of columns. With wf = 0.15, 90 columns give 14 and 40
  // give the minimum of 10; above level 2, or below 10 columns, the window takes them all. It is
  // never 0, so the ring can be allocated.
  w->colwin = (level > 2 || left < 10) ? (left > 0 ? left : 1) : std::max(10, static_cast<int>(std::ceil(left * wf)));
  if (left == 0 && nbigm < 10) return 0;
  w->colring = envzalloc<double>(env, static_cast<size_t>(w->colwin));
  if (!w->colring) return OOM;

  // The OBBT LP: global bounds, one thread, silent, warm from the root.
  if (int rc = loadglobalbounds(w)) return rc;
  lpenv->Threads = 1;
  lpenv->OutputFlag = 0;
  copyrootbasis(w);
  // Solved while the LP still has its real objective; setupobjective below clears it.
  if (int rc = solvemodel(lp, counter)) return rc;
  // The copy's own root point: tightened bounds that make many adaptive
  // rows cut it off say that the relaxation has changed enough to restart.
  MipBuf<double> rootx(env);
  {
    int st = 0;
    if (TVKgetintattr(api(lp), "Status", &st) == 0 && st == TVK_OPTIMAL) {
      if (!rootx.alloc(static_cast<size_t>(w->lpcols) + 1, 0.0)) return OOM;
      if (int rc = TVKgetdblattrarray(api(lp), "X", 0, w->lpcols, rootx.p)) return rc;
    }
  }
  lpenv->Method = 0;
  // The solves ahead minimise a column or its negative, to which a cutoff on the model's objective
  // does not apply; the cutoff row takes its place.
  lpenv->Cutoff = 1e100;
  lpenv->InfUnbdInfo = 1;
  capvtimelimit(lpenv, counter, B + 1e8);
  double savedcon = 0.0;
  int savedsense = 1, hadq = 0;
  if (int rc = setupobjective(w, &run.obj, &savedcon, &savedsense, &hadq, counter)) return rc;
  // The cutoff row changed the LP, so the copy is taken again before the phases read it.
  if (int rc = obbttakerows(lp, w)) return rc;
  if (int rc = allocscratch(w)) return rc;

  double budget = B;
  // With both kinds of candidates, columns get between half and 0.7 of B: 40 columns and 10 rows
  // give 40/60, about 0.67, while 100 and 5 would give 0.91 and are held at 0.7.
  if (ncand > 0 && nbigm > 0) budget = B * std::fmin(0.7, std::fmax(0.5, 1.0 * left / (left + 2.0 * nbigm)));
  // The copied timer is already running, so the work of the set-up counts against the first
  // budget.
  w->timer = timer;
  worktimersetbudget(&w->timer, budget);
  w->mark10 = 0.1 * budget;

  // Levels: the cluster rank, and for columns tried before, their tries
  // push them behind the untried ones.
  MipBuf<int32_t> lvlo(env), lvup(env);
  if (!lvlo.alloc(static_cast<size_t>(ncand) + 1, 0) || !lvup.alloc(static_cast<size_t>(ncand) + 1, 0)) return OOM;
  if (mip->obbttries) {
    int top = 0;
    for (int k = 0; k < ncand; k++) {
      int c = cands[k];
      int tl = mip->obbttries[c], tu = mip->obbttries[n + c];
      // With 3 ranks, a column of rank 1 tried twice lands on level 1 + 3 * 2 = 7, behind all
      // untried ones on 0 to 2. Lower bounds count their tries at c, upper bounds at n + c.
      lvlo[k] = rank[k] + levels * tl;
      lvup[k] = rank[k] + levels * tu;
      // Columns with 4 or more tries do not raise top. With 3 ranks they start at level 12, while
      // fewer tries reach 11 at most, so the loop ends before them and that bound is left out.
      if (tl < 4) top = std::max(top, lvlo[k]);
      if (tu < 4) top = std::max(top, lvup[k]);
    }
    workcounteradd(counter, 3.0 * ncand);
    levels = top + 1;
  } else {
    // Belongs to the record and outlasts this run, so that a later run can see the tries.
    mip->obbttries = envzalloc<int32_t>(env, 2 * static_cast<size_t>(n) + 1);
    if (!mip->obbttries) return OOM;
    for (int k = 0; k < ncand; k++) lvlo[k] = lvup[k] = rank[k];
  }
  // Membership of the filtered lists.
  MipBuf<unsigned char> inlo(env), inup(env);
  if (!inlo.alloc(static_cast<size_t>(n), 0) || !inup.alloc(static_cast<size_t>(n), 0)) return OOM;
  for (int k = 0; k < nlo; k++) inlo[lowerall[k]] = 1;
  for (int k = 0; k < nup; k++) inup[upperall[k]] = 1;

  // Budget extensions: the work of the spent budgets adds up, and no
  // extension goes beyond the cap C.
  double total = 0.0;
  // False once the cap is reached. With B = 1.1e9, C = 4e9 and 3.2e9 spent, the new budget is the
  // remaining 0.8e9.
  auto extend = [&]() -> bool {
    total += worktimerwork(&w->timer, counter);
    if (total >= C) return false;
    double nb = std::fmin(B, C - total);
    worktimerinitstart(&w->timer, counter, 0);
    worktimersetbudget(&w->timer, nb);
    // Starts again from the root LP's own limit, so the cap of the spent budget does not carry
    // over.
    lpenv->TORV_PAR_VTIMELIMIT = rootrelax->lpmodel->env->TORV_PAR_VTIMELIMIT;
    capvtimelimit(lpenv, counter, nb + total + 1e8);
    return true;
  };

  int tightened = 0, solves = 0, alo = 0, aup = 0, violated = 0;
  bool adaptchanged = false;  // adaptive or big-M rows of the copy changed
  bool limit = false;  // a limit ended the run: its changes are not re-solved
  // Each pass works on what is left of the current level; a new level is loaded once both lists
  // are empty, and lv keeps its place between loads.
  for (int lv = 0; left > 0;) {
    if (alo + aup == 0) {
      // A restart asked for in an earlier pass takes effect here, after the rest of its level.
      if (*restart) break;
      for (; lv < levels && alo + aup == 0; lv++) {
        for (int k = 0; k < ncand; k++) {
          if (inlo[cands[k]] && lvlo[k] == lv) lower[alo++] = cands[k];
          if (inup[cands[k]] && lvup[k] == lv) upper[aup++] = cands[k];
        }
        workcounteradd(counter, 3.0 * ncand);
      }
      if (alo + aup == 0) break;
    }
    int lt = 0, ut = 0, sv = 0, st = 0;
    if (int rc = obbtcolumns(w, &alo, lower.p, &lt, &aup, upper.p, &ut, &sv, &st, counter)) return rc;
    if (st == OBBTCOL_LIMIT) {
      limit = true;
      break;
    }
    // Empties the lists, so the next pass moves on to the following level.
    if (st == OBBTCOL_DONE) alo = aup = 0;
    tightened += lt + ut;
    solves += sv;
    if (st == OBBTCOL_INFEASIBLE) {
      *restart = 1;
      break;
    }
    const bool stop = st == OBBTCOL_STOP || st == OBBTCOL_POOR;
    // Nothing tightened means the LP is still current, so the refresh below is skipped.
    if (lt + ut == 0) {
      if (worktimerbudgetspent(&w->timer, counter) || stop) break;
      continue;
    }
    // The order matters: new bounds first, then the adaptive rows that are derived from them, then
    // the pending changes, and last the fresh row copy.
    if (int rc = loadglobalbounds(w)) return rc;
    if (mip->adaptmap && run.relax->adaptrows) {
      if (int rc = updateadaptrows(env, mip->adaptmap, run.relax->adaptrows, run.relax, mip, getgloballb(mip),
                                   getglobalub(mip), counter))
        return rc;
      adaptchanged = true;
    }
    w->warm = 1;
    if (int rc = applypendingchanges(lp)) return rc;
    int now = 0;
    if (int rc = countviolatedadapt(lp, mip, rootx.p, &now, 1, 0.01)) return rc;
    if (pollcallback(env, nullptr) || checklimits(env, counter)) {
      limit = true;
      break;
    }
    if (int rc = obbttakerows(lp, w)) return rc;
    // The first root point now violates 11 or more adaptive rows, so the relaxation has moved far
    // from the one the search started with.
    if (now >= 11) *restart = 1;
    // Measures the newly violated rows against the bounds tightened in this pass: after 20
    // tightenings, a rise from 4 to 7 counts and one from 4 to 6 does not.
    const bool rose = now - violated > 0.1 * (lt + ut);
    violated = now;
    // Extending also passes over the stop test below, so a pass that asked to stop goes on under
    // the new budget.
    if (level == -1 && rose && extend()) continue;
    if (worktimerbudgetspent(&w->timer, counter) || stop) break;
  }

  // Big-M phase: the candidate rows, each solved with its binary held open,
  // on a fresh budget B when the column phase had its own share.
  int rtight = 0, rproc = 0, rcut = 0;
  double mr = 0.0;
  // Skipped when a restart is already decided, since the rows would be built anew anyway, or when
  // a limit was hit.
  if (nbigm > 0 && !*restart && !limit) {
    if (int rc = newadaptflags(env, &run.phasebuf, nbigm)) return rc;
    int rowwin = level > 2 || nbigm < 10 ? nbigm : std::max(10, static_cast<int>(std::ceil(nbigm * wf)));
    MipBuf<double> ratios(env), sval(env), srhs(env);
    if (!ratios.alloc(static_cast<size_t>(rowwin), 0.0)) return OOM;
    // Without column candidates the timer still runs on the full B set earlier, so nothing is
    // reset.
    if (ncand > 0) {
      total += worktimerwork(&w->timer, counter);
      worktimerinitstart(&w->timer, counter, 0);
      worktimersetbudget(&w->timer, B);
      lpenv->TORV_PAR_VTIMELIMIT = rootrelax->lpmodel->env->TORV_PAR_VTIMELIMIT;
      capvtimelimit(lpenv, counter, B + total + 1e8);
    }
    if (int rc = storedrows(w, sval, srhs)) return rc;
    BigmPhase ph{};
    ph.node = *root;
    ph.mip = mip;
    ph.lp = lp;
    ph.rowbeg = w->rowbeg;
    ph.rowend = w->rowend;
    ph.rowind = w->rowind;
    ph.rowval = sval.p;
    ph.rhs = srhs.p;
    ph.nrows = w->lprows;
    ph.ncand = nbigm;
    ph.frac = f;
    ph.level = level;
    // A tenth of the budget now in force, which is B again if the column phase ran.
    ph.mark = 0.1 * (ncand > 0 ? B : budget);
    ph.timer = &w->timer;
    ph.warmbasis = w->warm;
    ph.window = rowwin;
    ph.ratios = ratios.p;
    int remaining = nbigm, st = 0, cutmark = 0;
    while (remaining > 0) {
      int t = 0, c = 0, p = 0;
      if (int rc = obbtbigmrows(rootrelax, &ph, &remaining, run.bigm, &t, &c, &p, &st, run.phasebuf, counter))
        return rc;
      // Treated as a limit: the loop ends and the root is not re-solved.
      if (st == 4) {
        limit = true;
        break;
      }
      rtight += t;
      rproc += p;
      rcut += c;
      if (t + c > 0) {
        // The phase collects its changes in phasebuf; they reach the LP here, and the update below
        // must come before the rows are read again.
        if (int rc = flushadaptchanges(env, run.phasebuf, lp)) return rc;
        adaptchanged = true;
        ph.warmbasis = 1;
        if (int rc = TVKupdatemodel(api(lp))) return rc;
        if (pollcallback(env, nullptr) || checklimits(env, counter)) {
          limit = true;
          break;
        }
        if (int rc = obbttakerows(lp, w)) return rc;
        if (int rc = storedrows(w, sval, srhs)) return rc;
        // Both refreshes may have moved their arrays, so ph takes the pointers anew.
        ph.rowbeg = w->rowbeg;
        ph.rowend = w->rowend;
        ph.rowind = w->rowind;
        ph.rowval = sval.p;
        ph.rhs = srhs.p;
        if (rcut > 10) *restart = 1;
        // More budget is asked for when at least half of the rows handled in this pass were
        // tightened, such as 5 of 10, or when the cuts since the last mark exceed a tenth of the
        // tightenings. Moving the mark keeps the same cuts from counting twice.
        if (level <= 2 && ((t > 0 && 2 * t >= p) || rcut - cutmark > 0.1 * t)) {
          cutmark = rcut;
          if (extend()) continue;
        }
      }
      if (st == 0 || st == 2 || st == 3) break;
    }
    w->warm = ph.warmbasis;
    mr = ringmean(ratios.p, ph.ringfill);
  }

  // Final decisions: worth a restart, or a re-solve of the root.
  double mc = tightened > 0 ? ringmean(w->colring, w->colfill) : 0.0;
  bool again = false;
  // With f = 0.15, sf = 0.6 and 100 candidates, this takes more than 60 tightened bounds and a
  // mean ratio above 0.06. Both bounds of a column count.
  if (tightened > sf * ncand && mc > 0.4 * f) {
    // Dropping the tries makes all columns count as untried in the run after the restart.
    envfreep(env, &mip->obbttries);
    *restart = 1;
  }
  // Weighs both phases together: the summed means must pass f, and one phase must also stand out
  // by its success share or by a mean above 3 * f.
  if (rtight > 0 && mc + mr > f &&
      (tightened > sf * solves || mc > 3 * f || rtight > sf * rproc || mr > 3 * f)) {
    envfreep(env, &mip->obbttries);
    again = true;
  } else if (rcut > 10 && (tightened > 0 || rtight > 0) && mc + mr > 0.01) {
    envfreep(env, &mip->obbttries);
    again = true;
  }
  if (again) *restart = 1;
  // The re-solve settles the cases the ratios left open. It needs a tightening to judge and a
  // purely linear saved objective.
  if (!*restart && !limit && (tightened > 0 || rtight > 0) && !hadq) {
    int again = 0;
    if (int rc = resolveroot(w, run.obj, savedcon, savedsense, (*root)->data->lpobj, adaptchanged, &again,
                             counter))
      return rc;
    if (again) *restart = 1;
  }
  if (*restart) {
    // Asks the next run for level 3, with the larger budget and full windows.
    top->obbtlevel = 3;
    top->obbtrequests++;
  }
  return 0;
}

}  // namespace tvk
