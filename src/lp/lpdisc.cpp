// Disconnected models: the pieces are found with union-find over the rows
// (a column joins the rows it touches), each piece becomes a small model of
// its own, the pieces are solved one after another, and the simplex finishes
// the model from the concatenation of their optimal bases.
#include "lp/lpdisc.h"

#include <algorithm>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpbasis.h"
#include "lp/lpopt.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/callback.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/unionfind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int MIN_SPLIT = 999;  // rows and columns a model needs beyond this to be split
constexpr double MAX_SHARE = 0.8;

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

struct Split {
  Model *model;
  Env *env;
  const ProblemData *pd;
  int n = 0, m = 0, count = 0;  // count: pieces
  int *piece = nullptr;    // n + m: piece of each column, then of each row
  int *rows = nullptr;     // per piece: its rows, later the offset of its first row
  int *cols = nullptr;     // per piece: its columns, later the offset of its first column
  int *index = nullptr;    // n + m: position inside the piece's model
  Model **models = nullptr;
  int *cbasis = nullptr, *rbasis = nullptr;
  UnionFind *uf = nullptr;
  // Iterations of the pieces.
  double iters = 0.0, bariters = 0.0, pdhgiters = 0.0;

  ~Split() {
    for (int k = 0; models && k < count; k++) freemodelinternal(&models[k]);
    unionfindfree(env, &uf);
    for (void *p : {static_cast<void *>(piece), static_cast<void *>(rows), static_cast<void *>(cols),
                    static_cast<void *>(index), static_cast<void *>(models), static_cast<void *>(cbasis),
                    static_cast<void *>(rbasis)})
      envfree(env, p);
  }

  int allocate();
  int components();
  void number(int *rootpiece);
  bool worthit() const;
  int build();
  int solve(WorkCounter *timer, int *solved);
  int combine(WorkCounter *timer);
  void addcounts();
};

int Split::allocate() {
  size_t nm = static_cast<size_t>(n) + m;
  piece = envalloc<int>(env, nm);
  rows = envzalloc<int>(env, nm);
  cols = envzalloc<int>(env, nm);
  index = envalloc<int>(env, nm);
  cbasis = envalloc<int>(env, static_cast<size_t>(n));
  rbasis = envalloc<int>(env, static_cast<size_t>(m));
  if (!piece || !rows || !cols || !index || !cbasis || !rbasis) return TVK_ERROR_OUT_OF_MEMORY;
  return unionfindnew(env, &uf, m, nullptr, nullptr);
}

// Union-find over the rows: every column joins the rows it has entries in.
int Split::components() {
  int rc = allocate();
  if (rc) return rc;
  for (int j = 0; j < n; j++) {
    int64_t b = pd->vbeg[j];
    for (int64_t e = b + 1; e < b + pd->vlen[j]; e++) unionfindmerge(uf, pd->vind[b], pd->vind[e]);
  }
  int *rootpiece = envalloc<int>(env, static_cast<size_t>(m));
  if (!rootpiece) return TVK_ERROR_OUT_OF_MEMORY;
  number(rootpiece);
  envfree(env, rootpiece);
  return 0;
}

// Pieces are numbered by their first row; an empty column is a piece of
// its own, any other column belongs to the piece of its first row.
void Split::number(int *rootpiece) {
  std::fill(rootpiece, rootpiece + m, -1);
  for (int i = 0; i < m; i++) {
    int r = unionfindroot(uf, i);
    if (rootpiece[r] < 0) rootpiece[r] = count++;
    int p = piece[n + i] = rootpiece[r];
    index[n + i] = rows[p]++;
  }
  for (int j = 0; j < n; j++) {
    int p = pd->vlen[j] == 0 ? count++ : piece[n + pd->vind[pd->vbeg[j]]];
    piece[j] = p;
    index[j] = cols[p]++;
  }
}

bool Split::worthit() const {
  if (count <= 1) return false;
  int r = *std::max_element(rows, rows + count), c = *std::max_element(cols, cols + count);
  return r <= MAX_SHARE * m && c <= MAX_SHARE * n;
}

// One model per piece with a private environment, filled through the
// model-building calls with the stored data ('>' rows are stored negated,
// so they go in as '<').
int Split::build() {
  models = envzalloc<Model *>(env, static_cast<size_t>(count));
  if (!models) return TVK_ERROR_OUT_OF_MEMORY;
  Model *user = model->usermodel ? model->usermodel : model;
  for (int k = 0; k < count; k++) {
    int rc = newmodelinternal(env, &models[k], 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc) return rc;
    models[k]->env->Presolve = 0;
    models[k]->env->Disconnected = 0;
    models[k]->usermodel = user;
  }
  for (int i = 0; i < m; i++) {
    char sense = pd->sense[i] == '>' ? '<' : pd->sense[i];
    int rc = TVKaddconstr(handle(models[piece[n + i]]), 0, nullptr, nullptr, sense, pd->rhs[i], nullptr);
    if (rc) return rc;
  }
  for (int k = 0; k < count; k++)
    if (int rc = applypendingchanges(models[k])) return rc;
  int longest = 0;
  for (int j = 0; j < n; j++) longest = std::max(longest, pd->vlen[j]);
  int *ind = envalloc<int>(env, static_cast<size_t>(longest) + 1);
  if (!ind) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, ind);
  for (int j = 0; j < n; j++) {
    int64_t b = pd->vbeg[j];
    for (int t = 0; t < pd->vlen[j]; t++) ind[t] = index[n + pd->vind[b + t]];
    int rc = TVKaddvar(handle(models[piece[j]]), pd->vlen[j], ind, pd->vval + b, pd->obj[j], pd->lb[j], pd->ub[j],
                       'C', nullptr);
    if (rc) return rc;
  }
  for (int k = 0; k < count; k++)
    if (int rc = applypendingchanges(models[k])) return rc;
  return 0;
}

// The iterations of the pieces count as the model's.
void Split::addcounts() {
  if (model->lpwork) model->lpwork->itercount += iters;
  SolQuality *q = model->solquality;
  if (!q) return;
  q->itercount += iters;
  q->bariter = static_cast<int32_t>(bariters);
  q->pdhgiter = pdhgiters;
}

// Each piece's objective constant is the running total, so that its
// objective value is the objective of the pieces solved so far.
int Split::solve(WorkCounter *timer, int *solved) {
  Env *menv = model->env;
  double objective = pd->objcon;
  int rowoff = 0, coloff = 0;
  for (int k = 0; k < count; k++) {
    Model *p = models[k];
    int rc = TVKsetdblattr(handle(p), "ObjCon", objective);
    if (!rc) rc = applypendingchanges(p);
    if (!rc) rc = copycallbacks(menv, p->env, p);
    if (rc) return rc;
    p->env->Cutoff = 1e100;
    if (menv->IterationLimit < 1e100) p->env->IterationLimit = std::max(0.0, menv->IterationLimit - iters);
    logprintf(menv, "\nSolving piece %d of %d (%d rows, %d columns)\n\n", k + 1, count, rows[k], cols[k]);
    if ((rc = optimizelp(p, timer))) return rc;
    const SolQuality *q = p->solquality;
    iters += q->itercount;
    bariters += q->bariter;
    pdhgiters += q->pdhgiter;
    if (p->status != STATUS_OPTIMAL) {
      model->status = p->status;
      addcounts();
      *solved = 1;
      return 0;
    }
    if ((rc = getlpbasis(p, cbasis + coloff, rbasis + rowoff))) return rc;
    objective = q->objval;
    int r = rows[k], c = cols[k];
    rows[k] = rowoff;
    cols[k] = coloff;
    rowoff += r;
    coloff += c;
  }
  return combine(timer);
}

int Split::combine(WorkCounter *timer) {
  int *cstat = envalloc<int>(env, static_cast<size_t>(n) + 1);
  int *rstat = envalloc<int>(env, static_cast<size_t>(m) + 1);
  EnvGuard g1(env, cstat), g2(env, rstat);
  if (!cstat || !rstat) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < m; i++) rstat[i] = rbasis[rows[piece[n + i]] + index[n + i]];
  for (int j = 0; j < n; j++) cstat[j] = cbasis[cols[piece[j]] + index[j]];
  logprintf(model->env, "\n\nCombining solutions from pieces...\n\n");
  return runsimplex(model, 0, cstat, rstat, nullptr, nullptr, nullptr, nullptr, timer);
}

}  // namespace

int disconnectedlp(Model *model, int *solved, WorkCounter *timer) {
  *solved = 0;
  const ProblemData *pd = model->pdata;
  if (pd->numpwl > 0 || pd->numconstrs <= MIN_SPLIT || pd->numvars <= MIN_SPLIT) return 0;
  Split s{model, model->env, pd};
  s.n = pd->numvars;
  s.m = pd->numconstrs;
  int rc = s.components();
  if (rc || !s.worthit()) return rc;
  logprintf(model->env, "Disconnected model - solving %d pieces independently\n", s.count);
  // The counts of this solve start from zero: the pieces' are added to them.
  if (SolQuality *q = model->solquality) {
    q->itercount = 0.0;
    q->bariter = 0;
    q->pdhgiter = 0.0;
  }
  if ((rc = s.build()) || (rc = s.solve(timer, solved))) return rc;
  if (*solved) return 0;
  s.addcounts();
  *solved = 1;
  return 0;
}

}  // namespace tvk
