// The symmetry detection driver: working model and colours, refinement,
// automorphism search and, in store mode, the record on the MIP search.
#include "symmetry/symmdetect.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/orbitfix.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "symmetry/symmgens.h"
#include "symmetry/symmgraph.h"
#include "symmetry/symmrec.h"
#include "symmetry/symmsearch.h"

namespace tvk {

namespace {

bool isscen(const SymmGraph &g, int j) { return j >= g.scenfirst && j < g.scenfirst + g.scencount; }

// Frees what a run holds; on every return once the working model exists the
// node is marked infeasible when the global domain is.
struct DetectRun {
  Env *env;
  MipWork *mip;
  NodeHandle *node;
  SymmGraph g{};
  SymmPart cols{}, rows{};
  SymmScratch scratch{};
  bool built = false, haveScratch = false;
  int32_t *labels = nullptr;
  int32_t *marks = nullptr;  // m + n + 2 zeros for the classification
  SymmGenerator *genhead = nullptr, *rawhead = nullptr;
  SymmetryRec *rec = nullptr;

  ~DetectRun() {
    if (built) {
      DomainStore *gd = mip->bounds ? mip->bounds->global : nullptr;
      if (node && gd && isdomaininfeas(gd)) setnodestatus(env, node, 4);
      freesymmgraph(&g, &cols, &rows);
    }
    if (haveScratch) freesymmscratch(env, &scratch);
    envfreep(env, &labels);
    envfreep(env, &marks);
    freesymmchain(env, &genhead);
    freesymmchain(env, &rawhead);
    freesymmetry(env, &rec);
  }
};

// Whether every column outside the scenario block shares column 0's cell.
bool onecell(const SymmGraph &g, const SymmPart &cols) {
  for (int j = 0; j < g.n; j++)
    if (!isscen(g, j) && cols.cell[j] != cols.cell[0]) return false;
  return true;
}

// Node fixing on lower bounds: every coefficient of the non-scenario
// columns is -1, at most one row has a right-hand side other than -1, and
// the node's relaxation solution sums to a quarter of those columns.
bool lbmodecase(const SymmGraph &g, NodeHandle *node) {
  if (!node || !node->data || !node->data->lpresult || !node->data->lpresult->x) return false;
  const ProblemData *pd = g.work->pdata;
  int other = 0;
  for (int i = 0; i < g.m && other <= 1; i++)
    if (pd->rhs[i] != -1.0) other++;
  if (other > 1) return false;
  const double *x = node->data->lpresult->x;
  double sum = 0.0;
  int count = 0;
  for (int j = 0; j < g.n; j++) {
    if (isscen(g, j)) continue;
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++)
      if (pd->vval[p] != -1.0) return false;
    sum += x[j];
    count++;
  }
  return sum >= 0.25 * count;
}

}  // namespace

void symmsetbudget(Env *env, MipWork *mip, int quick, int allbinary, int a, int b, int c, WorkTimer *timer,
                   double remaining) {
  const ProblemData *pd = mip->model->pdata;
  const double rows = static_cast<double>(pd->numconstrs) + pd->numsos + pd->numqconstrs + pd->numbilinear;
  double nnz = static_cast<double>(pd->numnz) + 2.0 * pd->numqnz + 2.0 * pd->numbilinear;
  if (pd->numsos > 0 && pd->sosbeg) nnz += pd->sosbeg[pd->numsos];
  if (pd->numqconstrs > 0) {
    if (pd->qclbeg) nnz += pd->qclbeg[pd->numqconstrs];
    if (pd->qcqbeg) nnz += 2.0 * pd->qcqbeg[pd->numqconstrs];
  }
  if (pd->numbilinear > 0 && pd->bilinbeg) nnz += pd->bilinbeg[pd->numbilinear];
  const double W = getmipwork(mip, -1);
  double base, h = 1.0;
  if (quick) {
    base = 0.02 * W + 1e6;
  } else {
    base = std::max(0.2 * W + 1e6, 100.0 * (rows + pd->numvars) + 40.0 * nnz);
    if (allbinary) h = 10.0;
  }
  a = std::max(a, 1);
  b = std::max(b, 1);
  c = std::max(c, 1);
  const double factor = std::min(10.0, h * (a + 2.0) / a * (b + 2.0) / b * (c + 2.0) / c);
  double B = base * factor;
  if (env->submiplevel == 0) B += 1e8;
  if (mip->levels[LVL_SYMMETRY] < -1) B *= 10.0;
  double budget = B - remaining;
  if (budget == 0.0) budget = -1.0;
  worktimersetbudget(timer, budget);
}

int detectsymmetry(MipWork *mip, NodeHandle *node, const double *lower, const double *upper, int quick, int *status,
                   int *ngenerators, int *norbits, int *norbitcols, int32_t *labels, int store, int rootfix,
                   WorkCounter *counter) {
  int localstatus = 1;
  if (!status) status = &localstatus;
  *status = 1;
  if (ngenerators) *ngenerators = 0;
  if (norbits) *norbits = 0;
  if (norbitcols) *norbitcols = 0;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  Env *env = mipenv(mip);
  if (pd->numvars < 5 || pd->numnz > 1999999999) return 0;
  if (hasnlconstr(model)) return 0;
  const int setting = mip->levels[LVL_SYMMETRY];
  const bool budgeted = setting < 0;

  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  const double abortwork = 1e10 + 0.05 * (counter ? counter->work : 0.0);

  DetectRun run;
  run.env = env;
  run.mip = mip;
  run.node = node;
  run.g.env = env;
  const SymmetryRec *oldrec = !store ? mip->symmetry : nullptr;
  int bstatus = 0;
  int rc = buildsymmgraph(mip, lower, upper, oldrec, setting, quick, budgeted ? &timer : nullptr, &run.g, &run.cols,
                          &run.rows, &bstatus, counter);
  if (rc == 10025) return 0;
  if (rc) return rc;
  if (bstatus != 0 || !run.g.work) {
    *status = bstatus;
    return 0;
  }
  run.built = true;
  SymmGraph &g = run.g;
  const int n = g.n, m = g.m;
  if (newsymmscratch(env, std::max(n, m) + 1, &run.scratch)) return 10001;
  run.haveScratch = true;
  int nosymmetry = 0;
  rc = symmfirstrefine(&g, &run.cols, &run.rows, &run.scratch, budgeted ? &timer : nullptr, &nosymmetry, counter);
  if (rc) return rc;
  if (budgeted && worktimerbudgetspent(&timer, counter)) return 0;
  if (nosymmetry) {
    *status = 0;
    return 0;
  }
  // Every column binary; once the refinement separates the columns outside
  // the scenario block, the budget no longer counts them as one.
  int binsym = g.allbinary ? 2 : 0;
  if (g.allbinary && !onecell(g, run.cols)) {
    g.allbinary = false;
    binsym = 0;
  }
  if (budgeted && symmgraphbudget(&g, &run.cols, &run.rows, 0.0, &timer, counter)) return 0;
  if (checklimitspoll(mip, nullptr, counter)) {
    *status = 0;
    return 0;
  }

  // Starting labels: positions, or the stored record's orbits under the
  // caller's bounds at a node.
  run.labels = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!run.labels) return 10001;
  for (int p = 0; p < n; p++) run.labels[run.cols.order[p]] = p;
  const bool fromrecord = !store && mip->symmetry;
  if (fromrecord) {
    const double *bound = lower ? lower : upper ? upper : g.lb;
    int count = 0;
    if ((rc = symmstabilizerorbits(env, mip->symmetry, n, run.labels, bound, run.cols.cell, run.cols.order, &count,
                                   counter)))
      return rc;
  }
  SymmSearchResult res{};
  rc = symmsearchorbits(mip, &g, &run.cols, &run.rows, &run.scratch, run.labels, store, !fromrecord, &timer,
                        abortwork, &run.genhead, &run.rawhead, &res, counter);
  if (rc) return rc;
  if (store) {
    // The re-check took the old chain over: the generators that still hold
    // and the new ones form the chain from now on.
    freesymmchain(env, &mip->symmchain);
    mip->symmchain = run.rawhead;
    run.rawhead = nullptr;
  }
  if (res.depthabort) {
    *status = 0;
    return 0;
  }
  if (ngenerators) *ngenerators = res.ngens;

  if (store && res.ngens > 0 && run.genhead) {
    run.marks = envzalloc<int32_t>(env, static_cast<size_t>(n) + m + 2);
    if (!run.marks) return 10001;
    SymmRecInfo info{};
    symmclassify(&g, run.genhead, run.marks, run.marks + m + 1, info.moved, counter);
    if (binsym == 2)
      for (int j = 0; j < n && binsym == 2; j++)
        if (!isscen(g, j) && run.labels[j] != run.labels[0]) binsym = 1;
    info.lbmode = mip->symmlbmode;
    if (binsym != 0 && lbmodecase(g, node)) info.lbmode = 1;
    info.binsym = binsym;
    info.searchabandons = res.abandons;
    info.incomplete = res.incomplete;
    info.work = worktimerwork(&timer, counter);
    const int onebig = g.scencount == 0 && binsym == 2;
    if ((rc = symmbuildrecord(env, run.genhead, n, run.labels, onebig, &info, &run.rec, counter))) return rc;
    if (rootfix && (rc = symmfixroot(mip, run.rec, counter))) return rc;
    mip->symmlbmode = info.lbmode;
    freesymmetry(env, &mip->symmetry);
    mip->symmetry = run.rec;
    run.rec = nullptr;
  }
  // Orbits of two or more columns from the labels.
  int orbits = 0, orbitcols = 0;
  {
    int32_t *size = run.marks ? run.marks : envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
    if (!size) return 10001;
    if (run.marks)
      for (int j = 0; j <= n; j++) size[j] = 0;
    for (int j = 0; j < n; j++) size[run.labels[j]]++;
    for (int l = 0; l < n; l++)
      if (size[l] >= 2) {
        orbits++;
        orbitcols += size[l];
      }
    if (!run.marks) envfree(env, size);
  }
  if (norbits) *norbits = orbits;
  if (norbitcols) *norbitcols = orbitcols;
  if (labels && res.ngens > 0) std::copy(run.labels, run.labels + n, labels);
  *status = res.incomplete ? 1 : 0;
  return 0;
}

}  // namespace tvk
