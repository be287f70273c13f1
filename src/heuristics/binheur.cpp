#include "heuristics/binheur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/miprows.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double BUILDTOL = 1e-5;  // infeasible rows of a state built from bounds
constexpr double FIXTOL = 1e-4;    // conflicts found while fixing
constexpr double OPENTOL = 1e-5;   // rows the search still has to settle
constexpr double SAFETOL = 1e-6;   // rows no fixing can violate

bool binarylike(char type, double lb, double ub) { return type != 'C' && lb >= 0 && ub <= 1; }

// The solution submission of both heuristics: the objective of x, the
// point offered under code, and whether it beat the cutoff the caller saw.
int submitpoint(NodeHandle *node, WorkerContext *worker, const double *x, int code, double *objout,
                WorkCounter *counter, bool *improved) {
  MipWork *mip = node->data->mip;
  *improved = false;
  double obj = 0;
  if (int rc = evalobj(mip->model, x, &obj)) return rc;
  const double cutoff = getworkercutoff(worker, mip);
  double out = 1e100;
  if (int rc = addheursol(node, worker, x, code, &out, counter, obj)) return rc;
  if (out < 1e100 && obj < cutoff) {
    *improved = true;
    if (objout) *objout = std::min(*objout, obj);
  }
  return 0;
}

// ---- The binary dive and search ---------------------------------------------

// One call's propagation state: column values, two slacks per row (minimum
// and maximum activity less the right-hand side), the trail of fixed
// columns cut into decision levels, and the rows waiting for propagation
// (row r for its '<' side, ~r for the '>' side of an equality).
struct BinHeurState {
  Env *env;
  const ProblemData *pd;
  const MipRows *rows;
  WorkCounter *counter;
  int n = 0, m = 0;
  int conflict = 0;
  int ignore = 0;
  MipBuf<int32_t> value, conf;
  MipBuf<double> minsl, maxsl, step;
  int depth = 0, traillen = 0;
  MipBuf<int32_t> levelstart, trail;
  MipBuf<int32_t> levelrow, levelval;  // search phase only
  IndexStack *stack = nullptr;
  int32_t *tally = nullptr;  // when set: per column, fixings to 0 (2j) and to 1 (2j + 1)

  BinHeurState(Env *e, const ProblemData *p, const MipRows *r, WorkCounter *c)
      : env(e), pd(p), rows(r), counter(c), value(e), conf(e), minsl(e), maxsl(e), step(e), levelstart(e),
        trail(e), levelrow(e), levelval(e) {}
  ~BinHeurState() { freebinstate(); }
  void freebinstate() { stackfree(env, &stack); }
  void charge(double w) { workcounteradd(counter, w); }
  bool equality(int i) const { return pd->sense[i] == '='; }
  bool open(int i) const { return maxsl[i] > OPENTOL || (equality(i) && minsl[i] < -OPENTOL); }
  int initbinstate(const double *lb, const double *ub, bool search);
  int binprefvalue(int j);
  void binfixcolumn(int j, int v);
  void binproprow(int i, int side);
  void openlevel(int j, int v, int lrow);
  void bindecide(int j, int v, int lrow);
  void binundolevel();
};

int BinHeurState::initbinstate(const double *lb, const double *ub, bool search) {
  n = pd->numvars, m = pd->numconstrs;
  const size_t ns = static_cast<size_t>(n), ms = static_cast<size_t>(m);
  if (!value.alloc(ns, -1) || !conf.alloc(ms, 0) || !minsl.alloc(ms, 0.0) || !maxsl.alloc(ms, 0.0) ||
      !step.alloc(ms, 0.0) || !levelstart.alloc(ns + 1, 0) || !trail.alloc(ns, 0))
    return OOM;
  if (search && (!levelrow.alloc(ns + 1, -1) || !levelval.alloc(ns + 1, 0))) return OOM;
  double work = 0;
  if (stacknew(env, -m, m, &stack, &work)) return OOM;
  conflict = ignore = depth = traillen = 0;
  for (int i = 0; i < m; i++) {
    minsl[i] = maxsl[i] = -pd->rhs[i];
    step[i] = rows->end[i] > rows->beg[i] ? std::fabs(rows->val[rows->beg[i]]) : 0.0;
  }
  for (int j = 0; j < n; j++) {
    value[j] = lb[j] > 0.5 ? 1 : ub[j] < 0.5 ? 0 : -1;
    if (value[j] >= 0) trail[traillen++] = j;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      const int i = pd->vind[e];
      const double a = pd->vval[e];
      if (value[j] == 1) {
        minsl[i] += a, maxsl[i] += a;
      } else if (value[j] < 0) {
        (a > 0 ? maxsl[i] : minsl[i]) += a;
      }
    }
  }
  for (int i = 0; i < m; i++)
    if (minsl[i] > BUILDTOL || (equality(i) && maxsl[i] < -BUILDTOL)) conflict = 1;
  charge(3.0 * n + 5.0 * static_cast<double>(pd->numnz) + 7.0 * m);
  return 0;
}

// The value that no open row objects to: 0 or 1, or -1 when an equality
// or two rows disagree. Without a row's wish the objective decides.
int BinHeurState::binprefvalue(int j) {
  int want = -1;
  int64_t e = pd->vbeg[j];
  const int64_t end = e + pd->vlen[j];
  int result = -2;
  for (; e < end; e++) {
    const int i = pd->vind[e];
    if (equality(i)) {
      result = -1;
      e++;
      break;
    }
    if (maxsl[i] < SAFETOL) continue;
    const int w = pd->vval[e] > 0 ? 0 : 1;
    if (want >= 0 && want != w) {
      result = -1;
      e++;
      break;
    }
    want = w;
  }
  charge(7.0 * static_cast<double>(e - pd->vbeg[j]));
  if (result == -1) return -1;
  if (want >= 0) return want;
  return pd->obj[j] <= 0 ? 1 : 0;
}

void BinHeurState::binfixcolumn(int j, int v) {
  value[j] = v;
  trail[traillen++] = j;
  if (tally) tally[2 * j + v]++;
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    const int i = pd->vind[e];
    const double a = pd->vval[e];
    bool bad = false;
    if ((v == 1) == (a > 0)) {
      // The minimum activity rises.
      minsl[i] += std::fabs(a);
      if (minsl[i] > FIXTOL) bad = true;
      else if (minsl[i] + step[i] > FIXTOL) stackpush(stack, i);
    } else {
      // The maximum activity falls.
      maxsl[i] -= std::fabs(a);
      if (equality(i)) {
        if (maxsl[i] < -FIXTOL) bad = true;
        else if (maxsl[i] - step[i] < -FIXTOL) stackpush(stack, ~i);
      }
    }
    if (bad) {
      conflict = 1;
      conf[i]++;
    }
  }
  charge(5.0 * pd->vlen[j]);
}

// Fixes the free columns of row i that its side (1: '<', -1: '>' of an
// equality) leaves only one value, largest coefficients first.
void BinHeurState::binproprow(int i, int side) {
  if (maxsl[i] - minsl[i] < BUILDTOL) return;
  int64_t e = rows->beg[i];
  for (; e < rows->end[i]; e++) {
    const int k = rows->ind[e];
    if (value[k] >= 0) continue;
    const double f = side * rows->val[e];
    const double room = side > 0 ? -minsl[i] : maxsl[i];
    if (std::fabs(f) <= room + FIXTOL) {
      e++;
      break;
    }
    binfixcolumn(k, f > 0 ? 0 : 1);
    if (conflict && !ignore) {
      e++;
      break;
    }
  }
  charge(4.0 * static_cast<double>(e - rows->beg[i]));
}

// A new level: j at v and the propagation of the rows that reacts to.
void BinHeurState::openlevel(int j, int v, int lrow) {
  levelstart[depth] = traillen;
  if (levelrow.p) levelrow[depth] = lrow;
  binfixcolumn(j, v);
  while (!conflict || ignore) {
    const int r = stackpop(stack);
    if (r == IDX_NONE) break;
    if (r >= 0) binproprow(r, 1);
    else binproprow(~r, -1);
  }
  depth++;
  double work = 0;
  stackclear(stack, &work);
  charge(work);
}

// A column with a safe value joins the current level at that value; any
// other becomes a decision of its own.
void BinHeurState::bindecide(int j, int v, int lrow) {
  const int p = binprefvalue(j);
  if (p < 0 || depth == 0) openlevel(j, v, lrow);
  else binfixcolumn(j, p);
}

void BinHeurState::binundolevel() {
  const int d = depth - 1;
  double work = 0;
  for (int t = traillen - 1; t >= levelstart[d]; t--) {
    const int j = trail[t];
    const int v = value[j];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      const int i = pd->vind[e];
      const double a = pd->vval[e];
      if ((v == 1) == (a > 0)) minsl[i] -= std::fabs(a);
      else maxsl[i] += std::fabs(a);
    }
    value[j] = -1;
    work += 5.0 * pd->vlen[j];
  }
  traillen = levelstart[d];
  depth = d;
  conflict = 0;
  stackclear(stack, &work);
  charge(work);
}

// The rows of the record's stores, or a copy of the call's own.
struct RowSource {
  Env *env;
  MipRows *own = nullptr;
  const MipRows *rows = nullptr;
  explicit RowSource(Env *e) : env(e) {}
  ~RowSource() { freemiprows(env, &own); }
  int get(MipWork *mip, WorkCounter *counter) {
    const ProblemData *pd = mip->model->pdata;
    if (mip->bounds && mip->bounds->rows && mip->bounds->rows->m == pd->numconstrs) {
      rows = mip->bounds->rows;
      return 0;
    }
    if (buildmiprows(env, pd, mip->vtype, &own, counter)) return OOM;
    rows = own;
    return 0;
  }
};

// The whole call of binaryheur on its arrays.
struct BinaryRun {
  NodeHandle *node;
  WorkerContext *worker;
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  WorkCounter *counter;
  double *objout;
  const double *xs;  // the node's relaxation point, or null
  RandState rand{};
  WorkTimer timer{};
  RowSource rows;
  int n;
  MipBuf<int32_t> order, tally;
  MipBuf<double> x, key;
  MipBuf<signed char> pref;

  BinaryRun(NodeHandle *nd, WorkerContext *w, WorkCounter *c, double *o)
      : node(nd), worker(w), mip(nd->data->mip), env(mipenv(mip)), pd(mip->model->pdata), counter(c), objout(o),
        rows(env), n(pd->numvars), order(env), tally(env), x(env), key(env), pref(env) {}
  bool spent() { return worktimerbudgetspent(&timer, counter) != 0; }
  bool limited() { return checklimits(env, counter) != 0; }
  int submit(const BinHeurState &s, bool *improved) {
    for (int j = 0; j < n; j++) x[j] = s.value[j];
    return submitpoint(node, worker, x.p, HEUR_BINARY, objout, counter, improved);
  }
  int firstdive(bool *found);
  int search();
  void choose(BinHeurState &s, int row, int *col, int *val);
};

// Every free column at its safe value or at a random start value; a start
// value that conflicts is undone and the other value tried, and after a
// second conflict conflicts are ignored to the end of the dive.
int BinaryRun::firstdive(bool *found) {
  *found = false;
  MipBuf<signed char> start(env);
  if (!start.alloc(static_cast<size_t>(n), 0) || !order.alloc(static_cast<size_t>(n), 0) ||
      !tally.alloc(2 * static_cast<size_t>(n), 0) || !x.alloc(static_cast<size_t>(n), 0.0))
    return OOM;
  for (int j = 0; j < n; j++)
    start[j] = static_cast<signed char>(xs ? randdbl(&rand) < xs[j] : randint(&rand) % 2);
  for (int i = 0; i < n; i++) order[i] = i;
  for (int i = 0; i < n; i++) std::swap(order[i], order[randint(&rand) % n]);
  BinHeurState s(env, pd, rows.rows, counter);
  if (int rc = s.initbinstate(getnodelb(node), getnodeub(node), false)) return rc;
  // Bounds that already break a row leave the proof to the search.
  if (s.conflict) return 0;
  s.tally = tally.p;
  for (int k = 0; k < n; k++) {
    const int j = order[k];
    if (s.value[j] >= 0) continue;
    const int p = s.binprefvalue(j);
    if (p >= 0) {
      if (s.depth == 0) s.openlevel(j, p, -1);
      else s.binfixcolumn(j, p);
      continue;
    }
    s.openlevel(j, start[j], -1);
    if (s.conflict && !s.ignore) {
      s.binundolevel();
      s.openlevel(j, 1 - start[j], -1);
      if (s.conflict) {
        s.binundolevel();
        s.ignore = 1;
        s.openlevel(j, start[j], -1);
      }
    }
    if (limited()) return 0;
  }
  if (s.conflict || s.traillen < n) return 0;
  return submit(s, found);
}

// The free column and value that serve row (or, without a row, the next
// free column of the order at its preferred value).
void BinaryRun::choose(BinHeurState &s, int row, int *col, int *val) {
  *col = -1;
  if (row < 0) {
    int k = 0;
    while (k < n && s.value[order[k]] >= 0) k++;
    s.charge(k);
    if (k == n) return;
    *col = order[k], *val = pref[order[k]];
    return;
  }
  const MipRows *rw = rows.rows;
  const int64_t b = rw->beg[row], e = rw->end[row];
  const bool eq = s.equality(row);
  const double mx = s.maxsl[row], mn = s.minsl[row];
  int first = -1, firstval = 0, best = -1, bestval = 0;
  double bestagree = 1e-4;
  for (int64_t q = b; q < e; q++) {
    const int j = rw->ind[q];
    if (s.value[j] >= 0) continue;
    const double a = std::fabs(rw->val[q]);
    const int down = rw->val[q] > 0 ? 0 : 1;
    for (int v : {down, 1 - down}) {
      bool cand;
      if (v == down) {
        const double after = mx - a;
        cand = mx > OPENTOL && (eq ? std::fabs(after) <= OPENTOL : after <= OPENTOL);
      } else {
        cand = eq && mn < -OPENTOL && mn + a >= -OPENTOL;
      }
      if (!cand) continue;
      if (pref[j] == v) {
        s.charge(5.0 * static_cast<double>(q - b + 1));
        *col = j, *val = v;
        return;
      }
      if (first < 0) first = j, firstval = v;
      const double agree = xs ? (v == 1 ? xs[j] : 1 - xs[j]) : 0.0;
      if (agree > bestagree) bestagree = agree, best = j, bestval = v;
    }
  }
  s.charge(5.0 * static_cast<double>(e - b));
  if (best >= 0) {
    *col = best, *val = bestval;
    return;
  }
  if (first >= 0) {
    *col = first, *val = firstval;
    return;
  }
  // No single column settles the row: move it the way it needs.
  const bool godown = !eq || mx >= -mn;
  int fallback = -1, fallbackval = 0;
  for (int64_t q = b; q < e; q++) {
    const int j = rw->ind[q];
    if (s.value[j] >= 0) continue;
    const int down = rw->val[q] > 0 ? 0 : 1;
    const int v = godown ? down : 1 - down;
    if (pref[j] == v) {
      s.charge(5.0 * static_cast<double>(q - b + 1));
      *col = j, *val = v;
      return;
    }
    if (fallback < 0) fallback = j, fallbackval = v;
  }
  s.charge(5.0 * static_cast<double>(e - b));
  *col = fallback, *val = fallbackval;
}

// The row-driven search from a fresh state, guided by the values the first
// dive gave each column most often.
int BinaryRun::search() {
  if (!key.alloc(static_cast<size_t>(n), 0.0) || !pref.alloc(static_cast<size_t>(n), 0)) return OOM;
  for (int j = 0; j < n; j++) {
    const int32_t c0 = tally[2 * j], c1 = tally[2 * j + 1];
    pref[j] = c1 >= c0 ? 1 : 0;
    key[j] = std::max(c0, c1) + 0.1 * randdbl(&rand);
    order[j] = j;
  }
  sortdblintdesc(n, key.p, order.p);
  BinHeurState s(env, pd, rows.rows, counter);
  if (int rc = s.initbinstate(getnodelb(node), getnodeub(node), true)) return rc;
  const int m = s.m;
  int row = -1;
  bool dead = s.conflict != 0;
  for (;;) {
    if (!dead) {
      if (s.traillen == n) {
        bool improved = false;
        return submit(s, &improved);
      }
      if (row < 0 || !s.open(row)) {
        row = -1;
        double bestscore = -1e300;
        for (int i = 0; i < m; i++) {
          if (!s.open(i) || s.step[i] <= 0) continue;
          const double a = s.step[i];
          const double fmx = std::floor(s.maxsl[i] / a);
          double k = s.maxsl[i] > OPENTOL ? std::min<double>(fmx, m) : m;
          double score;
          if (s.equality(i)) {
            if (s.minsl[i] < -OPENTOL) k = std::min(k, std::floor(-s.minsl[i] / a));
            score = -5 * k + 10.0 * s.conf[i] - fmx + 10;
          } else {
            score = -5 * k + s.conf[i] - fmx;
          }
          if (score > bestscore) bestscore = score, row = i;
        }
        s.charge(5.0 * m);
      }
      int col = -1, val = 0;
      choose(s, row, &col, &val);
      if (col < 0) {
        // An open row without a free column is violated beyond the
        // tolerance of the fixings.
        dead = true;
      } else {
        const int before = s.depth;
        s.bindecide(col, val, row);
        if (s.depth > before) s.levelval[s.depth - 1] = val;
        if (spent() || limited()) return 0;
        dead = s.conflict != 0;
      }
      if (!dead) continue;
    }
    // Back to the deepest decision whose other value is untried.
    for (;;) {
      if (s.depth == 0) {
        setnodestatus(env, node, NODE_INFEASIBLE);
        return 0;
      }
      const int d = s.depth - 1;
      const int j = s.trail[s.levelstart[d]];
      const int held = s.value[j];
      const int lrow = s.levelrow[d];
      s.binundolevel();
      if (held != s.levelval[d]) continue;
      s.openlevel(j, 1 - held, lrow);
      if (!s.conflict) {
        row = lrow;
        break;
      }
    }
    dead = false;
    if (spent() || limited()) return 0;
  }
}

// ---- The set-partitioning search --------------------------------------------

}  // namespace

struct SetPartState {
  MipWork *mip;
  int32_t m, n;
  int32_t *count;      // per row: free columns of an uncovered row, -1 once covered
  signed char *value;  // per column: -1 free, 0 or 1
  int32_t *trail;
  int32_t traillen, trailbase;
  int32_t lowcount;  // no uncovered row has fewer free columns
  double fraction;   // where this worker starts in each row
  int32_t exhausted;
};

void freesetpartstate(Env *env, SetPartState **state) {
  if (!state || !*state) return;
  SetPartState *s = *state;
  envfree(env, s->count);
  envfree(env, s->value);
  envfree(env, s->trail);
  envfree(env, s);
  *state = nullptr;
}

namespace {

// The k-th term of 1/2, 1/4, 3/4, 1/8, 3/8, 5/8, 7/8, 1/16, ...: workers
// start their searches at spread positions of each row.
double startfraction(int k) {
  double f = 0.5, a = 2;
  for (int t = 0; t < k; t++) {
    f += 2 / a;
    if (f >= 1) {
      f = 1 / (2 * a);
      a *= 2;
    }
  }
  return f;
}

bool issetpartition(MipWork *mip, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  if (pd->numconstrs == 0) return false;
  workcounteradd(counter, static_cast<double>(pd->numvars + pd->numconstrs) + static_cast<double>(pd->numnz));
  for (int j = 0; j < pd->numvars; j++)
    if (!binarylike(mip->vtype[j], pd->lb[j], pd->ub[j])) return false;
  for (int i = 0; i < pd->numconstrs; i++)
    if (pd->sense[i] != '=' || std::fabs(pd->rhs[i] - 1) > 1e-10) return false;
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (std::fabs(pd->vval[e] - 1) > 1e-10) return false;
  return true;
}

struct SetPartRun {
  SetPartState *s;
  const ProblemData *pd;
  const RowMatrix *rm;
  WorkCounter *counter;

  void spfixcolumn(int j, int v);
  bool backtrack();
  int pickrow();
};

void SetPartRun::spfixcolumn(int j, int v) {
  s->value[j] = static_cast<signed char>(v);
  s->trail[s->traillen++] = j;
  const int64_t b = pd->vbeg[j], e = b + pd->vlen[j];
  if (v == 0) {
    for (int64_t q = b; q < e; q++) {
      const int i = pd->vind[q];
      if (s->count[i] < 0) continue;
      s->lowcount = std::min(s->lowcount, --s->count[i]);
    }
    workcounteradd(counter, 2.0 * static_cast<double>(e - b));
    return;
  }
  double touched = static_cast<double>(e - b);
  for (int64_t q = b; q < e; q++) {
    const int i = pd->vind[q];
    if (s->count[i] <= 1) continue;
    for (int64_t r = rm->rowbeg[i]; r < rm->rowend[i]; r++) {
      const int k = rm->rowind[r];
      if (k != j && s->value[k] < 0) spfixcolumn(k, 0);
    }
    touched += static_cast<double>(rm->rowend[i] - rm->rowbeg[i]);
  }
  for (int64_t q = b; q < e; q++) s->count[pd->vind[q]] = -1;
  workcounteradd(counter, 4.0 * touched);
}

// Frees the trail down to the last column at 1 and sets that one to 0;
// false when the trail reached its base first.
bool SetPartRun::backtrack() {
  while (s->traillen > s->trailbase) {
    const int j = s->trail[--s->traillen];
    const int v = s->value[j];
    s->value[j] = -1;
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) {
      int32_t &c = s->count[pd->vind[q]];
      c = c < 0 ? 1 : c + 1;
    }
    workcounteradd(counter, 2.0 * pd->vlen[j]);
    if (v == 1) {
      spfixcolumn(j, 0);
      return true;
    }
  }
  return false;
}

// The first uncovered row with the fewest free columns, -1 when every row
// is covered.
int SetPartRun::pickrow() {
  int best = -1, bestcount = INT_INFINITY;
  int i = 0;
  for (; i < s->m; i++) {
    const int c = s->count[i];
    if (c < 0 || c >= bestcount) continue;
    best = i, bestcount = c;
    if (c <= s->lowcount) {
      i++;
      break;
    }
  }
  workcounteradd(counter, static_cast<double>(i));
  if (best >= 0) s->lowcount = bestcount;
  return best;
}

int newsetpartstate(MipWork *mip, int index, SetPartState **out, WorkCounter *counter) {
  *out = nullptr;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, mip->model->pdata, &rm)) return rc;
  if (!rm) return 0;
  SetPartState *s = envzalloc<SetPartState>(env, 1);
  if (!s) return OOM;
  s->mip = mip;
  s->m = pd->numconstrs, s->n = pd->numvars;
  s->count = envalloc<int32_t>(env, static_cast<size_t>(s->m) + 1);
  s->value = envalloc<signed char>(env, static_cast<size_t>(s->n) + 1);
  s->trail = envalloc<int32_t>(env, static_cast<size_t>(s->n) + 1);
  if (!s->count || !s->value || !s->trail) {
    freesetpartstate(env, &s);
    return OOM;
  }
  for (int i = 0; i < s->m; i++) s->count[i] = static_cast<int32_t>(rm->rowend[i] - rm->rowbeg[i]);
  for (int j = 0; j < s->n; j++) s->value[j] = -1;
  s->lowcount = 0;
  s->fraction = startfraction(index);
  SetPartRun run{s, pd, rm, counter};
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int j = 0; j < s->n && !s->exhausted; j++) {
    const int v = lb[j] > 0.5 ? 1 : ub[j] < 0.5 ? 0 : -1;
    if (v < 0) continue;
    if (s->value[j] < 0) run.spfixcolumn(j, v);
    // A column at 1 in a covered row: the global bounds admit no partition.
    else if (s->value[j] != v) s->exhausted = 1;
  }
  s->trailbase = s->traillen;
  workcounteradd(counter, 2.0 * s->m + 2.0 * s->n);
  *out = s;
  return 0;
}

// The tree holds no partition that beats the cutoff: without an incumbent
// the MIP is infeasible; with one it is optimal, so the open-node bound
// rises to the incumbent's objective. Parallel rounds reach the search only
// through queued bound changes: there the contradictory bounds go in, and
// the search ends optimal when a solution exists.
int endexhausted(NodeHandle *node, MipWork *mip, WorkCounter *counter) {
  MipWork *top = mip->top ? mip->top : mip;
  if ((top->current ? top->current : top) != mip) return 0;
  if (!isparallelsearch(mip) && hasincumbent(mip)) {
    raisenodesetbound(mip, getincumbentobj(mip));
    return 0;
  }
  if (int rc = submitglobalbdchg(node, 0, '<', counter, 0.0)) return rc;
  return submitglobalbdchg(node, 0, '>', counter, 1.0);
}

}  // namespace

int setpartitionheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double budget) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  if (pd->numvars == 0) return 0;
  SetPartState *local = nullptr;
  SetPartState **slot = worker ? &worker->setpart : &local;
  if (*slot && (*slot)->mip != mip) freesetpartstate(env, slot);
  struct Release {
    Env *env;
    SetPartState **p;
    ~Release() { freesetpartstate(env, p); }
  } release{env, &local};
  if (!*slot) {
    if (!issetpartition(mip, counter)) return 0;
    if (int rc = newsetpartstate(mip, worker ? worker->index : 0, slot, counter)) return rc;
    if (!*slot) return 0;
  }
  SetPartState *s = *slot;
  if (s->exhausted == 2) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, mip->model->pdata, &rm)) return rc;
  if (!rm) return 0;
  SetPartRun run{s, pd, rm, counter};
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(s->n), 0.0)) return OOM;
  WorkTimer timer{};
  worktimerinitstart(&timer, counter, 0);
  worktimersetbudget(&timer, budget);
  while (!s->exhausted) {
    if (worktimerbudgetspent(&timer, counter) || checklimits(env, counter)) return 0;
    const int i = run.pickrow();
    bool dead = i >= 0 && s->count[i] == 0;
    if (i < 0) {
      for (int j = 0; j < s->n; j++) x[j] = s->value[j] >= 0 ? s->value[j] : pd->obj[j] < 0 ? 1 : 0;
      bool improved = false;
      if (int rc = submitpoint(node, worker, x.p, HEUR_SETPARTITION, objout, counter, &improved)) return rc;
      if (improved) {
        freesetpartstate(env, slot);
        return 0;
      }
      // Not better than the cutoff: go on past it.
      dead = true;
    }
    if (dead) {
      if (!run.backtrack()) s->exhausted = 1;
      continue;
    }
    const int64_t b = rm->rowbeg[i];
    const int len = static_cast<int>(rm->rowend[i] - b);
    const int first = static_cast<int>(std::floor(s->fraction * len));
    int q = 0;
    while (q < len && s->value[rm->rowind[b + (first + q) % len]] >= 0) q++;
    workcounteradd(counter, q + 1.0);
    if (q < len) run.spfixcolumn(rm->rowind[b + (first + q) % len], 1);
    else if (!run.backtrack()) s->exhausted = 1;
  }
  s->exhausted = 2;
  return endexhausted(node, mip, counter);
}

int binaryheur(NodeHandle *node, WorkerContext *worker, int mode, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  if (mode <= 0) return 0;
  BinaryRun h(node, worker, counter, objout);
  const ProblemData *pd = h.pd;
  const int n = h.n;
  if (n == 0 || pd->numnz >= 2000000000) return 0;
  for (int j = 0; j < n; j++)
    if (!binarylike(h.mip->vtype[j], pd->lb[j], pd->ub[j])) return 0;
  if (mode == 1 && pd->numconstrs < 2.0 * n) return 0;
  Model *model = h.mip->model;
  h.rand.state = model->randstate;
  const NodeLpResult *lp = node->data->lpresult;
  h.xs = lp ? lp->x : nullptr;
  worktimerinitstart(&h.timer, counter, 0);
  const double nz = static_cast<double>(pd->numnz);
  if (mode != 3) worktimersetbudget(&h.timer, h.xs ? 1000 * nz + 100000 : 100 * nz + 10000);
  if (int rc = h.rows.get(h.mip, counter)) return rc;
  bool found = false;
  int rc = h.firstdive(&found);
  if (!rc && !found && !h.spent() && !h.limited()) rc = h.search();
  if (mode == 1) model->randstate = h.rand.state;
  return rc;
}

}  // namespace tvk
