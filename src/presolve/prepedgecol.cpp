// The optimality proof of a four-colour edge colouring. A model that
// colours the edges of a graph whose nodes have three edges with four
// colours, counting the colours used, and holds a solution with four
// colours, is optimal once a small part of the graph already needs four:
// a five-cycle with its five spokes and the edges among the spoke ends. The
// rows of that part form a relaxation of the model; when it needs more than
// 3.5 colours, the stored solution is fixed as the answer.
//
// Model shape: per edge four binary columns (its colours) and one row (the
// colours sum to 1); per colour one objective column y_k and per node one
// row of rhs 0 with the node's edges in that colour and y_k.
#include "presolve/prepedgecol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "derived/derived.h"
#include "env/env.h"
#include "lp/solrec.h"
#include "mip/mipbuf.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "heuristics/submip.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double EPS = 1e-10;
constexpr int LEVELS = 4;          // depth of the cycle search from a root
constexpr int RING = 5;            // rows of the cycle
constexpr int FIRSTCOLS = 10;      // cycle edges and spokes
constexpr int MAXCOLS = 17;        // columns after the second expansion
constexpr int MAXROWS = 13;        // rows after the second expansion
constexpr int EDGEROW = -1;        // rowcolour of an edge row

// The working arrays of one call and the model views they index.
struct EdgeSearch {
  Env *env;
  PresolveModel *pm;
  const ProblemData *pd;
  int n, m;
  int b = 0;                 // colour of the search: the first colour column's index among the colours
  int bcol = -1;             // that column
  MipBuf<int32_t> rowcolour; // EDGEROW or the colour of a node row
  MipBuf<int32_t> depth;     // search depth of a visited row, -1 unvisited
  MipBuf<int32_t> parent;    // parent of a visited row in the search tree
  MipBuf<int32_t> place;     // position among the structure rows, -1 outside
  MipBuf<char> excluded;     // rows of a failed structure: no longer roots nor searched
  MipBuf<int32_t> colmark;   // 0 free, 1 met by the search or the structure, 12 + k for colour k
  MipBuf<int32_t> queue;     // search rows, then the structure rows in order
  MipBuf<int32_t> collist;   // columns met by the search, then the structure's
  int nqueue = 0, ncollist = 0;
  int cycle[RING];

  EdgeSearch(Env *e, PresolveModel *p)
      : env(e), pm(p), pd(p->model->pdata), n(pd->numvars), m(pd->numconstrs), rowcolour(e), depth(e), parent(e),
        place(e), excluded(e), colmark(e), queue(e), collist(e) {}

  void charge(double k) { prepcharge(pm, k); }
  const int32_t *colrows(int j) const { return pd->vind + pd->vbeg[j]; }
  int collen(int j) const { return pd->vlen[j]; }

  // Calls f(column) for each live entry of row i of the working model.
  template <class F> void eachrowcol(int i, F f) const {
    if (pm->compressed) {
      for (int64_t p = pm->rowbeg[i]; p < pm->rowbeg[i] + pm->rowlen[i]; p++) f(pm->rowind[p]);
      return;
    }
    for (const PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow)
      if (z->col >= 0) f(z->col);
  }

  int alloc();
  bool shape();
  bool colours();
  bool edgerows();
  int search(int root, bool *abort);
  void unmarksearch();
  bool grow();
  bool inneredges();
  void dropstructure();
  int run(char *keep, int *found);
  void keeprows(char *keep);
};

int EdgeSearch::alloc() {
  size_t rows = static_cast<size_t>(m), cols = static_cast<size_t>(n);
  if (!rowcolour.alloc(rows, 0) || !depth.alloc(rows, -1) || !parent.alloc(rows, -1) || !place.alloc(rows, -1) ||
      !excluded.alloc(rows, 0) || !colmark.alloc(cols, 0) || !queue.alloc(rows, 0) || !collist.alloc(cols, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Four columns per edge plus the four colour columns, one edge row per
// edge and four node rows per node, and an average degree between 2.7
// and 3.
bool EdgeSearch::shape() {
  if (pm->ncols != n || pm->nrows != m || pm->nbincols != n || n % 4 != 0) return false;
  int64_t E = n / 4, rest = static_cast<int64_t>(m) - E + 1;
  int64_t V = rest >= 0 ? rest / 4 : -((-rest + 3) / 4);
  double D = 2.0 * static_cast<double>(E - 1);
  return 2.7 * static_cast<double>(V) <= D && D <= 3.0 * static_cast<double>(V);
}

// The objective columns are the colours; their rows are node rows of rhs 0
// with four entries at most, and no other column is longer than four.
bool EdgeSearch::colours() {
  int k = 0;
  for (int j = 0; j < n; j++) {
    charge(4);
    if (std::fabs(pm->obj[j]) < EPS) {
      if (collen(j) > 4) return false;
      continue;
    }
    if (bcol < 0) bcol = j;
    colmark.p[j] = 12 + k;
    const int32_t *rows = colrows(j);
    for (int t = 0; t < collen(j); t++) {
      charge(4);
      int i = rows[t];
      // A row of two colours is no node row.
      if (rowcolour.p[i] != 0 || std::fabs(pm->rhs[i]) > EPS || pm->rowcnt[i] < 0 || pm->rowcnt[i] > 4) return false;
      rowcolour.p[i] = -(k + 2);
    }
    k++;
  }
  if (bcol < 0) return false;
  for (int i = 0; i < m; i++)
    if (rowcolour.p[i] != 0) rowcolour.p[i] = -rowcolour.p[i] - 2;
    else rowcolour.p[i] = EDGEROW - 1;  // not yet checked
  return true;
}

// Every other row is an edge row: rhs 1 and the edge's four colours.
bool EdgeSearch::edgerows() {
  for (int i = 0; i < m; i++) {
    if (rowcolour.p[i] != EDGEROW - 1) continue;
    charge(4);
    if (std::fabs(pm->rhs[i] - 1.0) > EPS || pm->rowcnt[i] != 4) return false;
    rowcolour.p[i] = EDGEROW;
  }
  return true;
}

// Breadth-first search over the node rows of colour b from root, four
// levels deep, for a cycle of five rows. 1 in the return when found (the
// rows in cycle[], in cycle order), 0 when not; *abort when a column of
// the search meets a node row of another colour.
int EdgeSearch::search(int root, bool *abort) {
  *abort = false;
  nqueue = ncollist = 0;
  queue.p[nqueue++] = root;
  depth.p[root] = 0;
  parent.p[root] = root;
  for (int head = 0; head < nqueue; head++) {
    int u = queue.p[head];
    charge(10);
    if (depth.p[u] >= LEVELS) continue;
    int anc[LEVELS], nanc = 0;  // u and its three nearest ancestors
    for (int x = u; nanc < LEVELS; x = parent.p[x]) {
      anc[nanc++] = x;
      if (x == root) break;
    }
    bool found = false;
    eachrowcol(u, [&](int j) {
      if (found || *abort || colmark.p[j] != 0) return;
      colmark.p[j] = 1;
      collist.p[ncollist++] = j;
      charge(10);
      const int32_t *rows = colrows(j);
      for (int t = 0; t < collen(j) && !found; t++) {
        int w = rows[t];
        if (rowcolour.p[w] == EDGEROW || w == u) continue;
        if (rowcolour.p[w] != b) {
          *abort = true;
          return;
        }
        if (excluded.p[w]) continue;
        if (depth.p[w] < 0) {
          depth.p[w] = depth.p[u] + 1;
          parent.p[w] = u;
          queue.p[nqueue++] = w;
          continue;
        }
        // w's chain of parents up to the root, looking for one of anc[].
        int chain[LEVELS + 1], nchain = 0;
        for (int x = w;; x = parent.p[x]) {
          charge(5);
          int a = static_cast<int>(std::find(anc, anc + nanc, x) - anc);
          if (a < nanc) {
            if (a + 1 + nchain == RING) {
              int c = 0;
              for (int s = 0; s <= a; s++) cycle[c++] = anc[s];
              for (int s = nchain - 1; s >= 0; s--) cycle[c++] = chain[s];
              found = true;
            }
            break;
          }
          if (x == root || nchain == LEVELS) break;
          chain[nchain++] = x;
        }
      }
    });
    if (*abort) return 0;
    if (found) {
      charge(3.0 * (nqueue + ncollist) + 4.0 * RING + 10);
      return 1;
    }
  }
  return 0;
}

void EdgeSearch::unmarksearch() {
  for (int t = 0; t < nqueue; t++) depth.p[queue.p[t]] = -1, parent.p[queue.p[t]] = -1;
  for (int t = 0; t < ncollist; t++) colmark.p[collist.p[t]] = 0;
  nqueue = ncollist = 0;
}

// The cycle rows (every second one first), expanded twice along the
// unmarked columns of their rows: first the cycle edges and the spokes
// with the spoke ends, then the edges at the spoke ends.
bool EdgeSearch::grow() {
  static const int order[RING] = {0, 2, 4, 1, 3};
  for (int t = 0; t < RING; t++) {
    int r = cycle[order[t]];
    place.p[r] = nqueue;
    queue.p[nqueue++] = r;
  }
  for (int pass = 0; pass < 2; pass++) {
    int rows = nqueue;
    for (int t = 0; t < rows; t++) {
      charge(6);
      eachrowcol(queue.p[t], [&](int j) {
        if (colmark.p[j] != 0) return;
        colmark.p[j] = 1;
        collist.p[ncollist++] = j;
        charge(6);
        const int32_t *r = colrows(j);
        for (int s = 0; s < collen(j); s++) {
          int w = r[s];
          if (rowcolour.p[w] == b && place.p[w] < 0) {
            place.p[w] = nqueue;
            queue.p[nqueue++] = w;
          }
        }
      });
    }
    if (pass == 0 && (ncollist != FIRSTCOLS || nqueue != 2 * RING)) return false;
    if (pass == 1 && (ncollist > MAXCOLS || nqueue > MAXROWS)) return false;
  }
  return inneredges();
}

// Among the columns of the second expansion, the edges between two spoke
// ends: four or more make the shape, three when two of their pairs meet.
bool EdgeSearch::inneredges() {
  int ends[MAXCOLS - FIRSTCOLS][2], ninner = 0;
  for (int t = FIRSTCOLS; t < ncollist && t < MAXCOLS; t++) {
    int j = collist.p[t], pos[2] = {-1, -1}, k = 0;
    const int32_t *r = colrows(j);
    for (int s = 0; s < collen(j) && k < 2; s++) {
      int w = r[s];
      if (rowcolour.p[w] != b) continue;
      pos[k++] = place.p[w] >= RING ? place.p[w] - RING : -1;
    }
    charge(12);
    if (pos[0] <= 4 && pos[1] <= 4) {
      ends[ninner][0] = pos[0];
      ends[ninner][1] = pos[1];
      ninner++;
    }
  }
  if (ninner <= 2) return false;
  if (ninner >= 4) return true;
  charge(30);
  auto meet = [&](int x, int y) {
    for (int p : ends[x])
      for (int q : ends[y])
        if (p >= 0 && p == q) return true;
    return false;
  };
  return meet(0, 1) + meet(0, 2) + meet(1, 2) >= 2;
}

// A failed structure: its rows are no roots any more, its columns free.
void EdgeSearch::dropstructure() {
  charge(3.0 * (nqueue + ncollist));
  for (int t = 0; t < nqueue; t++) {
    excluded.p[queue.p[t]] = 1;
    place.p[queue.p[t]] = -1;
  }
  for (int t = 0; t < ncollist; t++) colmark.p[collist.p[t]] = 0;
  nqueue = ncollist = 0;
}

// The structure's columns with the other colours of their edges, and
// every row of these columns.
void EdgeSearch::keeprows(char *keep) {
  int nstruct = ncollist;
  for (int t = 0; t < nstruct; t++) {
    int j = collist.p[t];
    const int32_t *r = colrows(j);
    for (int s = 0; s < collen(j); s++) {
      if (rowcolour.p[r[s]] != EDGEROW) continue;
      eachrowcol(r[s], [&](int k) {
        if (colmark.p[k] != 0) return;
        colmark.p[k] = 1;
        collist.p[ncollist++] = k;
        charge(4);
      });
    }
  }
  for (int t = 0; t < ncollist; t++) {
    int j = collist.p[t];
    charge(2.0 + 4.0 * collen(j));
    const int32_t *r = colrows(j);
    for (int s = 0; s < collen(j); s++) keep[r[s]] = 1;
  }
}

int EdgeSearch::run(char *keep, int *found) {
  *found = 0;
  prepchargeraw(pm, static_cast<double>(m) + n);
  if (!shape()) return 0;
  if (int rc = alloc()) return rc;
  if (!colours() || !edgerows()) return 0;
  b = colmark.p[bcol] - 12;
  const int32_t *roots = colrows(bcol);
  for (int t = 0; t < collen(bcol); t++) {
    charge(3);
    int root = roots[t];
    if (excluded.p[root] || rowcolour.p[root] != b) continue;
    bool abort = false;
    int hit = search(root, &abort);
    if (abort || !hit) return 0;
    unmarksearch();
    if (grow()) {
      keeprows(keep);
      *found = 1;
      return 0;
    }
    dropstructure();
  }
  return 0;
}

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

struct CopyGuard {
  Model *m = nullptr;
  ~CopyGuard() {
    if (m) freemodelinternal(&m);
  }
};

// Solves the model restricted to the kept rows; *value is its optimum
// in minimisation sense, 1e100 when it was not solved to optimality.
int solverestricted(Env *env, PresolveModel *pm, const char *keep, double *value) {
  *value = 1e100;
  Model *model = pm->model;
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, ndel = 0;
  MipBuf<int32_t> del(env);
  if (!del.alloc(static_cast<size_t>(m), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < m; i++)
    if (!keep[i]) del.p[ndel++] = i;
  prepcharge(pm, 3.0 * ndel);
  CopyGuard g;
  int rc = dupmodel(model, nullptr, &g.m);
  if (rc) return rc;
  Model *copy = g.m;
  if ((rc = TVKdelconstrs(handle(copy), ndel, del.p)) || (rc = applypendingchanges(copy))) return rc;
  Env *senv = copy->env;
  // The solve needs a counter; a working model without one lends it none.
  WorkCounter local{};
  WorkCounter *counter = pm->workcounter;
  if (!counter) {
    workcounterinit(&local, 0);
    counter = &local;
  }
  double budget = std::max(1e8, 100.0 * static_cast<double>(pd->numnz));
  setsubmipparams(senv, env, 0, counter, 5000, budget, 1e100);
  senv->Threads = env->Threads;
  senv->Cutoff = 1e100;
  if ((rc = solvemodel(copy, counter))) return rc;
  int status = 0;
  if ((rc = TVKgetintattr(handle(copy), "Status", &status))) return rc;
  if (status != TVK_OPTIMAL) return 0;
  double objval = 0.0;
  if ((rc = TVKgetdblattr(handle(copy), "ObjVal", &objval))) return rc;
  *value = objval * pd->modelsense;
  return 0;
}

}  // namespace

int edgecolorrows(Env *env, PresolveModel *pm, char *keep, int *found) {
  EdgeSearch s(env, pm);
  return s.run(keep, found);
}

int prepedgecolor(Env *env, PresolveModel *pm) {
  Model *model = pm->model;
  const MipResult *r = model->mipresult;
  int m = model->pdata->numconstrs, n = model->pdata->numvars;
  MipBuf<char> keep(env);
  if (!keep.alloc(static_cast<size_t>(m), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int found = 0;
  if (int rc = edgecolorrows(env, pm, keep.p, &found)) return rc;
  if (!found) return 0;
  double value = 1e100;
  if (int rc = solverestricted(env, pm, keep.p, &value)) return rc;
  if (!(value > 3.5 && value < 1e100) || !r || r->saved.count < 1 || !r->saved.sols || !r->saved.sols[0]) return 0;
  const double *x = r->saved.sols[0];
  double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    int rc = pm->compressed ? prepfixcolarr(env, pm, j, 1, x[j], inf) : prepfixcol(env, pm, j, 1, x[j], inf);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace tvk
