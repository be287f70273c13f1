// Transitive reduction of two-column rows. Each usable row gives an edge
// u -> v between literals and its contrapositive not v -> not u, so the
// graph is symmetric and only out-edges are stored. Strongly connected
// literals are equal (or complementary) columns and are merged; on the
// acyclic graph left, a direct edge that a longer path also gives is
// implied by the rows on that path and its row goes.
#include "presolve/preptransred.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubsume.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr int INFEASIBLE = 3;
constexpr double TINY = 1e-10;

void charge(WorkCounter *c, PresolveModel *pm, double k) {
  if (c) c->work += k * pm->workscale;
}

bool near(double a, double b) { return std::fabs(a - b) <= TINY; }

// A row read as (a1 x + a2 y <= rhs) over its two live nodes.
struct TwoRow {
  int x, y;
  double a1, a2, rhs;
};

// Fills the two live nodes of row r; false when it does not have exactly
// two. *walked counts the nodes visited.
bool tworow(const PresolveModel *pm, int r, TwoRow *t, int *walked) {
  int k = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    ++*walked;
    if (z->col < 0) continue;
    if (k == 0) t->x = z->col, t->a1 = z->value;
    else if (k == 1) t->y = z->col, t->a2 = z->value;
    k++;
  }
  t->rhs = pm->rhs[r];
  return k == 2;
}

// Makes an unflagged integer column in [0, 1] binary. A column with flags
// (semi-integer, SOS member, ...) keeps its type: it is read as a literal
// but its type word belongs to whatever set the flag.
void makebinary(PresolveModel *pm, int j, double inf) {
  if (pm->coltype[j] != 'I' || pm->colflags[j] != 0) return;
  double ol = pm->lb[j], ou = pm->ub[j];
  pm->coltype[j] = 'B';
  pm->lb[j] = 0.0;
  pm->ub[j] = 1.0;
  pm->nbincols++;
  pm->ntypechg++;
  prepupdateactivity(pm, j, ol, ou, 0.0, 1.0, inf);
}

// Reads column j of a mode-1 row with coefficient *a into literal form:
// false when it cannot be a literal. A continuous column becomes the
// fraction (x - lb)/(ub - lb) of its range.
bool literalcol(PresolveModel *pm, int j, double *a, double *rhs, double inf) {
  double l = pm->lb[j], u = pm->ub[j];
  if (pm->coltype[j] == 'C') {
    if (!(l > -inf && u < inf) || u - l > 10000.0) return false;
    *rhs -= l * *a;
    *a *= u - l;
    return true;
  }
  if (!near(l, 0.0) || !near(u, 1.0)) return false;
  makebinary(pm, j, inf);
  return true;
}

// The edge of a normalised row: source and target literal, or false.
bool rowedge(const TwoRow &t, int n, int32_t *from, int32_t *to) {
  bool p1 = t.a1 > 0, p2 = t.a2 > 0;
  bool zero = near(t.rhs, 0.0);
  if (p1 && !p2 && zero) *from = t.x, *to = t.y;                        // x -> y
  else if (!p1 && p2 && zero) *from = t.y, *to = t.x;                   // y -> x
  else if (p1 && p2 && near(t.rhs, 1.0)) *from = t.x, *to = n + t.y;    // x -> not y
  else if (!p1 && !p2 && near(t.rhs, -1.0)) *from = n + t.x, *to = t.y; // not x -> y
  else return false;
  return true;
}

// The edge that row r gives in the given mode, or false.
bool readrow(PresolveModel *pm, int r, int mode, bool anycont, double inf, int32_t *from, int32_t *to, bool *unit,
             int *walked) {
  TwoRow t;
  *unit = false;
  if (!tworow(pm, r, &t, walked)) return false;
  *unit = near(std::fabs(t.a1), 1.0) && near(std::fabs(t.a2), 1.0) && std::fabs(t.rhs) <= TINY;
  bool rhsok = std::fabs(t.rhs) <= TINY || (mode == 1 && (near(std::fabs(t.rhs), 1.0) || anycont));
  if (!rhsok) return false;
  if (pm->ub[t.x] - pm->lb[t.x] <= TINY || pm->ub[t.y] - pm->lb[t.y] <= TINY) return false;
  if (mode == 2) {
    if (!near(std::fabs(t.a1), 1.0) || !near(std::fabs(t.a2), 1.0)) return false;
  } else {
    // Both columns are read (and retyped) before either can refuse.
    bool okx = literalcol(pm, t.x, &t.a1, &t.rhs, inf);
    bool oky = literalcol(pm, t.y, &t.a2, &t.rhs, inf);
    if (!okx || !oky) return false;
    double s = std::fabs(t.a1);
    t.a1 /= s, t.a2 /= s, t.rhs /= s;
    if (!near(std::fabs(t.a2), 1.0)) return false;
    if (!near(t.rhs, 0.0) && !near(std::fabs(t.rhs), 1.0)) return false;
  }
  return rowedge(t, pm->ncols, from, to);
}

// The graph of one pass with its own arrays.
struct Graph {
  Env *env = nullptr;
  int32_t *deg = nullptr;
  int64_t *start = nullptr;
  int32_t *target = nullptr;
  int32_t *row = nullptr;
  int64_t nedges = 0;
  void clear() {
    envfreearray(env, deg);
    envfreearray(env, start);
    envfreearray(env, target);
    envfreearray(env, row);
    deg = nullptr, start = nullptr, target = nullptr, row = nullptr;
    nedges = 0;
  }
  ~Graph() { clear(); }
  int build(PresolveModel *pm, int mode, int *flag, WorkCounter *c) {
    clear();
    return preptransgraph(env, pm, mode, &deg, &start, &target, &row, &nedges, flag, c);
  }
};

int complement(int l, int n) { return l < n ? l + n : l - n; }

}  // namespace

int preptransgraph(Env *env, PresolveModel *pm, int mode, int32_t **outdeg, int64_t **start, int32_t **target,
                   int32_t **edgerow, int64_t *nedges, int *flag, WorkCounter *counter) {
  const int n = pm->ncols, m = pm->nrows;
  const int64_t L = 2 * static_cast<int64_t>(n);
  const double inf = env->TORV_PAR_INFBOUND;
  *outdeg = nullptr, *start = nullptr, *target = nullptr, *edgerow = nullptr;
  *nedges = 0;
  bool anycont = false;
  if (mode == 1)
    for (int j = 0; j < n && !anycont; j++) anycont = pm->colcnt[j] >= 0 && pm->coltype[j] == 'C';
  EnvBuf<int32_t> deg, tgt, rows;
  EnvBuf<int64_t> beg;
  if (!deg.make(env, L) || !beg.make(env, L + 1)) return OOM;
  // First sweep: count the edges (rows are retyped here, once).
  int64_t count = 0, examined = 0;
  EnvBuf<int32_t> edgefrom;  // per row its source literal, -1 for no edge
  EnvBuf<int32_t> edgeto;
  if (!edgefrom.make(env, m) || !edgeto.make(env, m)) return OOM;
  for (int r = 0; r < m; r++) {
    edgefrom[r] = -1;
    if (pm->rowcnt[r] != 2 || pm->sense[r] != '<') continue;
    examined++;
    int walked = 0;
    int32_t u, v;
    bool unit;
    bool ok = readrow(pm, r, mode, anycont, inf, &u, &v, &unit, &walked);
    charge(counter, pm, 4.0 * walked + 5.0);
    if (!ok) {
      if (unit) *flag = 1;
      continue;
    }
    edgefrom[r] = u;
    edgeto[r] = v;
    deg[u]++;
    deg[complement(v, n)]++;
    count += 2;
  }
  charge(counter, pm, static_cast<double>(count) + 2.0 * static_cast<double>(L));
  for (int64_t l = 0; l < L; l++) beg[l + 1] = beg[l] + deg[l];
  if (!tgt.make(env, count) || !rows.make(env, count)) return OOM;
  {
    EnvBuf<int64_t> fill;
    if (!fill.make(env, L)) return OOM;
    for (int64_t l = 0; l < L; l++) fill[l] = beg[l];
    charge(counter, pm, 2.0 * static_cast<double>(L));
    for (int r = 0; r < m; r++) {
      int32_t u = edgefrom[r];
      if (u < 0) continue;
      int32_t v = edgeto[r];
      int64_t p = fill[u]++;
      tgt[p] = v, rows[p] = r;
      int32_t cv = complement(v, n);
      p = fill[cv]++;
      tgt[p] = complement(u, n), rows[p] = r;
    }
    charge(counter, pm, 4.0 * static_cast<double>(count) + static_cast<double>(m));
  }
  (void)examined;
  *outdeg = deg.release();
  *start = beg.release();
  *target = tgt.release();
  *edgerow = rows.release();
  *nedges = count;
  return 0;
}

namespace {

// One pass over the graph of pm in the given mode.
struct Pass {
  Env *env;
  PresolveModel *pm;
  int mode;
  WorkCounter *c;
  int n;
  int64_t L;
  double inf;
  Graph g;
  EnvBuf<PresolveNz *> slot;

  int rank(int j) const { return pm->coltype[j] == 'C' ? 0 : pm->coltype[j] == 'I' ? 1 : 2; }
  double low(int j) const { return pm->coltype[j] == 'C' ? pm->lb[j] : 0.0; }
  double width(int j) const { return pm->coltype[j] == 'C' ? pm->ub[j] - pm->lb[j] : 1.0; }

  // Merges the columns of literals a and b, which are equivalent; *changed
  // grows when a column was substituted or fixed.
  int merge(int a, int b, int *changed) {
    int ca = a % n, cb = b % n;
    if (ca == cb) {
      // x <=> not x: a 0-1 column has no value left; a continuous column
      // (mode 1) can only sit at the middle of its range.
      if (pm->colcnt[ca] < 0) return 0;
      if (pm->coltype[ca] != 'C') {
        pm->verdict[0] = ca;
        return INFEASIBLE;
      }
      if (pm->colflags[ca] != 0) return 0;
      if (int rc = prepfixcol(env, pm, ca, 1, 0.5 * (pm->lb[ca] + pm->ub[ca]), inf)) return rc;
      ++*changed;
      return 0;
    }
    bool same = (a < n) == (b < n);
    if (!same && mode == 2) return 0;
    // The member column b goes unless a looser type or a flag keeps it.
    int r = cb, k = ca;
    if (rank(ca) < rank(cb) || (rank(ca) == rank(cb) && pm->colflags[cb] != 0)) r = ca, k = cb;
    if (pm->colflags[r] != 0 || pm->colcnt[r] < 0 || pm->colcnt[k] < 0) return 0;
    double sa, sb;
    if (mode == 2) {
      double ol = pm->lb[k], ou = pm->ub[k];
      double nl = std::max(ol, pm->lb[r]), nu = std::min(ou, pm->ub[r]);
      if (pm->coltype[k] != 'C') nl = std::ceil(nl - pm->intfeastol), nu = std::floor(nu + pm->intfeastol);
      if (nl > nu + env->FeasibilityTol) {
        pm->verdict[0] = k;
        return INFEASIBLE;
      }
      if (nl > nu) nu = nl;
      if (nl != ol || nu != ou) {
        pm->lb[k] = nl, pm->ub[k] = nu;
        prepupdateactivity(pm, k, ol, ou, nl, nu, inf);
      }
      sa = 1.0, sb = 0.0;
    } else {
      double lr = low(r), wr = width(r), lk = low(k), wk = width(k);
      if (same) sa = wr / wk, sb = lr - wr * lk / wk;
      else sa = -wr / wk, sb = lr + wr + wr * lk / wk;
    }
    int allowed = 0;
    if (int rc = preptrysubstcol(env, pm, r, k, slot.get(), nullptr, nullptr, nullptr, sa, sb, 0, &allowed)) return rc;
    if (allowed) ++*changed;
    return 0;
  }

  // Tarjan's components, iteratively; every component of more than one
  // literal is merged when its root is popped.
  int components(int *changed) {
    EnvBuf<int32_t> index, lowlink, stack, onstack, call;
    EnvBuf<int64_t> pos;
    if (!index.make(env, L) || !lowlink.make(env, L) || !stack.make(env, L) || !onstack.make(env, L) ||
        !call.make(env, L) || !pos.make(env, L))
      return OOM;
    charge(c, pm, 2.0 * static_cast<double>(L));
    int32_t next = 1;  // index 0: not visited
    int64_t top = 0, depth = 0;
    double scanned = 0, roots = 0, merged = 0;
    for (int64_t s = 0; s < L; s++) {
      if (index[s]) continue;
      auto discover = [&](int32_t v) {
        index[v] = lowlink[v] = next++;
        stack[top++] = v;
        onstack[v] = 1;
        call[depth++] = v;
        pos[v] = g.start[v];
      };
      discover(static_cast<int32_t>(s));
      while (depth > 0) {
        int32_t v = call[depth - 1];
        if (pos[v] < g.start[v + 1]) {
          int32_t w = g.target[pos[v]++];
          scanned++;
          if (!index[w]) discover(w);
          else if (onstack[w]) lowlink[v] = std::min(lowlink[v], index[w]);
          continue;
        }
        depth--;
        if (depth > 0) {
          int32_t p = call[depth - 1];
          lowlink[p] = std::min(lowlink[p], lowlink[v]);
        }
        roots++;
        if (lowlink[v] != index[v]) continue;
        int32_t w;
        do {
          w = stack[--top];
          onstack[w] = 0;
          if (w != v) {
            merged++;
            if (int rc = merge(v, w, changed)) {
              charge(c, pm, 10.0 * (next - 1) + 4.0 * scanned + 2.0 * roots + 5.0 * merged);
              return rc;
            }
          }
        } while (w != v);
      }
    }
    charge(c, pm, 10.0 * (next - 1) + 4.0 * scanned + 2.0 * roots + 5.0 * merged + 7.0 * static_cast<double>(L));
    return 0;
  }

  // Longest-path levels by Kahn's algorithm; order gets the literals in
  // topological order. False when a cycle is left.
  bool levels(int32_t *order, int64_t *norder, int32_t *level, int32_t *indeg) {
    for (int64_t e = 0; e < g.nedges; e++) indeg[g.target[e]]++;
    int64_t head = 0, tail = 0;
    double starts = 0;
    for (int64_t l = 0; l < L; l++)
      if (indeg[l] == 0 && g.deg[l] > 0) order[tail++] = static_cast<int32_t>(l), starts++;
    while (head < tail) {
      int32_t u = order[head++];
      for (int64_t e = g.start[u]; e < g.start[u + 1]; e++) {
        int32_t v = g.target[e];
        level[v] = std::max(level[v], level[u] + 1);
        if (--indeg[v] == 0) order[tail++] = v;
      }
    }
    charge(c, pm, 2.0 * static_cast<double>(L) + starts + 5.0 * static_cast<double>(g.nedges));
    *norder = tail;
    bool acyclic = true;
    for (int64_t u = 0; u < L && acyclic; u++)
      for (int64_t e = g.start[u]; e < g.start[u + 1]; e++)
        if (level[g.target[e]] <= level[u]) {
          acyclic = false;
          break;
        }
    charge(c, pm, 4.0 * static_cast<double>(g.nedges));
    return acyclic;
  }

  // Removes the rows of direct edges that longer chains imply, visiting the
  // literals in reverse topological order under the work budget.
  int removetransitive() {
    EnvBuf<int32_t> order, level, indeg, label, touched, done, stack;
    EnvBuf<int64_t> pos;
    EnvBuf<char> has;
    if (!order.make(env, L) || !level.make(env, L) || !indeg.make(env, L) || !label.make(env, L) ||
        !touched.make(env, L) || !done.make(env, L) || !stack.make(env, L) || !pos.make(env, L) ||
        !has.make(env, L))
      return OOM;
    int64_t norder = 0;
    if (!levels(order.get(), &norder, level.get(), indeg.get())) return 0;
    double startwork = c ? c->work : 0.0;
    double budget = 100.0 * static_cast<double>(pm->nnz) + 1e7;
    int removed = 0;
    int64_t ntouched = 0;
    auto settouch = [&](int32_t v, int32_t lab) {
      label[v] = lab;
      has[v] = 1;
      touched[ntouched++] = v;
    };
    for (int64_t t = norder - 1; t >= 0; t--) {
      if (c && c->work - startwork > budget + 1000.0 * removed) break;
      int32_t u = order[t];
      if (done[u]) continue;
      settouch(u, 0);
      for (;;) {
        // Walk from u: a literal first reached is labelled and walked on; a
        // literal reached again (here or by an earlier walk of the chain)
        // only has its label raised.
        double walked = 0;
        int64_t depth = 0;
        stack[depth++] = u;
        pos[u] = g.start[u];
        while (depth > 0) {
          int32_t v = stack[depth - 1];
          if (pos[v] >= g.start[v + 1]) {
            depth--;
            continue;
          }
          int32_t w = g.target[pos[v]++];
          walked++;
          int32_t lab = label[v] + 1;
          if (!has[w]) {
            settouch(w, lab);
            stack[depth++] = w;
            pos[w] = g.start[w];
          } else if (label[w] < lab) {
            label[w] = lab;
          }
        }
        double tested = 0;
        for (int64_t e = g.start[u]; e < g.start[u + 1]; e++) {
          tested++;
          int r = g.row[e];
          if (label[g.target[e]] > label[u] + 1 && pm->rowcnt[r] >= 0) {
            for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
              if (z->col >= 0 && pm->stacks) preppushcol(pm->stacks, z->col);
            prepremoveredundantrow(pm, r);
            removed++;
          }
        }
        done[u] = 1;
        // A predecessor p (p -> u) is the complement of a successor of not u.
        int32_t cu = complement(u, n), p = -1;
        double succ = 0;
        for (int64_t e = g.start[cu]; e < g.start[cu + 1] && p < 0; e++) {
          succ++;
          int32_t q = complement(g.target[e], n);
          if (!done[q] && !has[q]) p = q;
        }
        charge(c, pm, 4.0 * walked + 3.0 * tested + 3.0 * succ);
        if (p < 0) break;
        settouch(p, label[u] - 1);
        u = p;
        if (c && c->work - startwork > budget + 1000.0 * removed) break;
      }
      for (int64_t k = 0; k < ntouched; k++) has[touched[k]] = 0, label[touched[k]] = 0;
      charge(c, pm, 2.0 * static_cast<double>(ntouched));
      ntouched = 0;
    }
    return 0;
  }

  int run(int *flag) {
    g.env = env;
    if (int rc = g.build(pm, mode, flag, c)) return rc;
    if (g.nedges == 0) return 0;
    if (!slot.make(env, pm->nrows)) return OOM;
    int changed = 0;
    if (int rc = components(&changed)) return rc;
    if (changed) {
      int unused = 0;
      if (int rc = g.build(pm, mode, &unused, c)) return rc;
      if (g.nedges == 0) return 0;
    }
    return removetransitive();
  }
};

}  // namespace

int preptransredpass(Env *env, PresolveModel *pm, int mode, int *flag, WorkCounter *counter) {
  Pass p{env, pm, mode, counter, pm->ncols, 2 * static_cast<int64_t>(pm->ncols), env->TORV_PAR_INFBOUND, {}, {}};
  return p.run(flag);
}

int preptransred(PresolveModel *pm, Env *env) {
  if (2.0 * pm->ncols > 2e9) return 0;
  int setting = env->TORV_PAR_PRETRANSRED;
  if (setting == 0) return 0;
  int flag = 0;
  if (int rc = preptransredpass(env, pm, 1, &flag, pm->workcounter)) return rc;
  if (setting != 2 || !flag) return 0;
  bool allbinary = true;
  for (int j = 0; j < pm->ncols && allbinary; j++) allbinary = pm->colcnt[j] < 0 || pm->coltype[j] == 'B';
  if (allbinary) return 0;
  int unused = 0;
  return preptransredpass(env, pm, 2, &unused, pm->workcounter);
}

}  // namespace tvk
