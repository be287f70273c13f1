// Derived column elimination. A column j of few short rows whose value can
// be chosen afterwards from its neighbours' values constrains nothing
// else: it goes with its rows. prepderived proves that for every
// neighbour assignment (two-sided neighbours enumerated, one-sided ones at
// their worst bound); prepderivednogood lists the binary assignments that
// leave no value for j and keeps them out with no-good rows that take the
// place of j's rows. Every removal writes a type-24 record, from which
// postsolve picks x_j.
#include "presolve/prepderived.h"

#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "mip/mipbuf.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubsume.h"
#include "presolve/redlog.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int MAXROWLEN = 9;       // entries of a row of a candidate
constexpr double MAXASSIGN = 1024; // assignments prepderived walks at most
constexpr double BIGBOUND = 1e6;   // largest bound of an enumerated neighbour
constexpr double OBJZERO = 1e-10;
constexpr double OBJPIVOT = 0.0009999999;
constexpr double TOL = 1e-6;

void charge(const PresolveModel *pm, WorkCounter *c, double k) {
  if (c) c->work += k * pm->workscale;
}

// A candidate column with its neighbours.
struct Candidate {
  int nnbr = 0;
  int32_t nbr[DERIVED_MAXNBRS];
  int down[DERIVED_MAXNBRS];
  int up[DERIVED_MAXNBRS];
  int multirows = 0;  // rows of j with more than one entry
  int objrow = -1;    // equality row that carries j's cost away
};

// Tests j's own shape and collects its neighbours in first-seen order;
// pos (all -1 on entry) is left set for the neighbours when j is a
// candidate and reset otherwise.
bool collect(PresolveModel *pm, int j, int32_t *pos, bool locks, Candidate *c) {
  if (pm->colcnt[j] < 2 || pm->colcnt[j] > DERIVED_MAXROWS || pm->colflags[j] != 0) return false;
  bool ok = true;
  double entries = 0, rows = 0, best = 0;
  for (const PresolveNz *z = pm->colhead[j]; z && ok; z = z->nextincol) {
    if (z->col < 0) continue;
    int r = z->row;
    rows++;
    if (pm->rowcnt[r] > MAXROWLEN) {
      ok = false;
      break;
    }
    if (pm->rowcnt[r] > 1) c->multirows++;
    bool eq = pm->sense[r] == '=';
    if (eq && std::fabs(z->value) > OBJPIVOT && std::fabs(z->value) > best) {
      best = std::fabs(z->value);
      c->objrow = r;
    }
    for (const PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
      entries++;
      int k = w->col;
      if (k < 0 || k == j) continue;
      int p = pos[k];
      if (p < 0) {
        if (c->nnbr == DERIVED_MAXNBRS) {
          ok = false;
          break;
        }
        p = pos[k] = c->nnbr++;
        c->nbr[p] = k;
        c->down[p] = c->up[p] = 0;
      }
      if (!locks) continue;
      if (eq || w->value < 0) c->down[p]++;
      if (eq || w->value > 0) c->up[p]++;
    }
  }
  charge(pm, pm->workcounter, 4 * entries + 3 * rows + 2 * c->nnbr);
  if (ok && std::fabs(pm->obj[j]) > OBJZERO && c->objrow < 0) ok = false;
  if (!ok)
    for (int p = 0; p < c->nnbr; p++) pos[c->nbr[p]] = -1;
  return ok;
}

// The range that the rows leave for x_j at the current row bounds b is
// within j's bounds and not empty.
bool roomforj(const PresolveModel *pm, int j, const DerivedSystem &s, const double *b) {
  double lo = -HUGE_VAL, up = HUGE_VAL;
  for (int t = 0; t < s.nrows; t++) {
    if (s.sense[t] != '>' && b[t] < up) up = b[t];
    if (s.sense[t] != '<' && b[t] > lo) lo = b[t];
  }
  if (pm->coltype[j] != 'C') {
    if (std::isfinite(lo)) lo = std::ceil(lo - pm->intfeastol);
    if (std::isfinite(up)) up = std::floor(up + pm->intfeastol);
  }
  return !(lo - up > TOL || up < pm->lb[j] - TOL || lo > pm->ub[j] + TOL);
}

// Walks the assignments of the enumerated neighbours, the last one moving
// first: a neighbour steps by 1 when it and j are both integer, else it
// jumps from its lower to its upper bound. visit(values, room) is called
// for each assignment and ends the walk by returning false.
template <class Visit>
void walkassignments(PresolveModel *pm, int j, const int32_t *nbrs, const DerivedSystem &s, Visit &&visit) {
  const int n = s.nenum;
  double x[DERIVED_MAXNBRS], b[DERIVED_MAXROWS];
  for (int t = 0; t < s.nrows; t++) b[t] = s.d[t];
  double work = 0;
  for (int p = 0; p < n; p++) {
    x[p] = pm->lb[nbrs[p]];
    for (int e = s.beg[p]; e < s.beg[p + 1]; e++) b[s.erow[e]] += s.ecoef[e] * x[p];
    work += 3.0 * (s.beg[p + 1] - s.beg[p]);
  }
  bool intj = pm->coltype[j] != 'C';
  for (;;) {
    work += 2.0 * s.nrows + 5;
    if (!visit(static_cast<const double *>(x), roomforj(pm, j, s, b))) break;
    int p = n - 1;
    for (; p >= 0; p--) {
      int k = nbrs[p];
      double old = x[p];
      bool carry = !(old < pm->ub[k] - TOL);
      if (carry) x[p] = pm->lb[k];
      else if (intj && pm->coltype[k] != 'C') x[p] = std::fmin(old + 1, pm->ub[k]);
      else x[p] = pm->ub[k];
      double delta = x[p] - old;
      for (int e = s.beg[p]; e < s.beg[p + 1]; e++) b[s.erow[e]] += s.ecoef[e] * delta;
      work += 3.0 * (s.beg[p + 1] - s.beg[p]) + 6;
      if (!carry) break;
    }
    if (p < 0) break;
  }
  charge(pm, pm->workcounter, work);
}

// Writes j's record, carries its cost away, removes its rows (their
// columns pushed) and j itself. rows gets j's rows in column-list order.
int eliminate(PresolveModel *pm, Env *env, int j, int objrow, int32_t *rows, int *nrows) {
  if (int rc = redlogderived(env, pm, j)) return rc;
  if (std::fabs(pm->obj[j]) > OBJZERO) prepobjshiftrow(pm, objrow, j, pm->workcounter);
  int m = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col >= 0) rows[m++] = z->row;
  for (int t = 0; t < m; t++) {
    preppushrowcols(pm->stacks, pm, rows[t]);
    prepremoveredundantrow(pm, rows[t]);
  }
  pm->colcnt[j] = -3;
  pm->ncolsdel++;
  *nrows = m;
  return 0;
}

// A set of neighbour assignments: the bits in care are fixed to those of
// bits, the others free. Neighbour p is bit n - 1 - p.
struct Cube {
  uint32_t care, bits;
};

// Merges cubes that differ in one fixed bit until a round merges nothing.
int mergecubes(Cube *cubes, int count) {
  for (bool merged = count > 1; merged;) {
    merged = false;
    for (int a = 0; a < count; a++)
      for (int c = a + 1; c < count; c++) {
        uint32_t diff = cubes[a].bits ^ cubes[c].bits;
        if (cubes[a].care != cubes[c].care || diff == 0 || (diff & (diff - 1)) != 0) continue;
        cubes[a].care &= ~diff;
        cubes[a].bits &= cubes[c].bits;
        for (int e = c + 1; e < count; e++) cubes[e - 1] = cubes[e];
        count--;
        c--;
        merged = true;
      }
  }
  return count;
}

// Row r, removed before, becomes the no-good row of the cube.
int writenogood(PresolveModel *pm, Env *env, int r, const Cube &q, int n, const int32_t *nbrs) {
  pm->rowcnt[r] = 0;
  pm->sense[r] = '<';
  pm->rhs[r] = -1;
  pm->nrowsdel--;
  double written = 0;
  for (int p = 0; p < n; p++) {
    uint32_t bit = 1u << (n - 1 - p);
    if (!(q.care & bit)) continue;
    bool one = (q.bits & bit) != 0;
    if (int rc = prepaddnz(env, pm, r, nbrs[p], nullptr, one ? 1.0 : -1.0)) return rc;
    if (one) pm->rhs[r] += 1;
    written++;
  }
  charge(pm, pm->workcounter, 2 * written);
  prepcomputeactivity(pm, env, 1, &r);
  preppushrow(pm->stacks, r);
  return 0;
}

}  // namespace

void prepderivedsystem(PresolveModel *pm, int j, int nenum, int nnbr, const int32_t *nbrs, int32_t *pos,
                       const int *down, const int *up, DerivedSystem *sys, WorkCounter *counter) {
  const double inf = pm->model ? pm->model->env->TORV_PAR_INFBOUND : 1e30;
  int count[DERIVED_MAXNBRS + 1] = {};
  int nent = 0, erowtmp[DERIVED_MAXROWS * DERIVED_MAXNBRS], epos[DERIVED_MAXROWS * DERIVED_MAXNBRS];
  double ecoeftmp[DERIVED_MAXROWS * DERIVED_MAXNBRS];
  double visited = 0;
  int t = 0;
  for (const PresolveNz *z = pm->colhead[j]; z && t < DERIVED_MAXROWS; z = z->nextincol) {
    if (z->col < 0) continue;
    int r = z->row;
    double a = z->value;
    sys->row[t] = r;
    sys->sense[t] = pm->sense[r] == '=' ? '=' : (a > 0 ? '<' : '>');
    double d = pm->rhs[r] / a;
    for (const PresolveNz *w = pm->rowhead[r]; w; w = w->nextinrow) {
      visited++;
      int k = w->col;
      if (k < 0 || k == j) continue;
      int p = pos[k];
      double q = w->value / a;
      if (p < nenum) {
        if (nent == DERIVED_MAXROWS * DERIVED_MAXNBRS) continue;
        epos[nent] = p;
        erowtmp[nent] = t;
        ecoeftmp[nent++] = -q;
        count[p + 1]++;
        continue;
      }
      double v = (up && up[p] > 0 && (!down || down[p] == 0)) ? pm->ub[k] : pm->lb[k];
      if (v >= inf) v = 1e100;
      else if (v <= -inf) v = -1e100;
      d -= q * v;
    }
    sys->d[t++] = d;
  }
  sys->nrows = t;
  sys->nenum = nenum;
  for (int p = 0; p < nenum; p++) count[p + 1] += count[p];
  for (int p = 0; p <= nenum; p++) sys->beg[p] = count[p];
  for (int e = 0; e < nent; e++) {
    int at = count[epos[e]]++;
    sys->erow[at] = erowtmp[e];
    sys->ecoef[at] = ecoeftmp[e];
  }
  for (int p = 0; p < nnbr; p++) pos[nbrs[p]] = -1;
  charge(pm, counter, 3 * visited);
}

void prepobjshiftrow(PresolveModel *pm, int r, int j, WorkCounter *counter) {
  double arj = 0;
  double entries = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col == j) arj = z->value;
  if (arj == 0) return;
  double R = -pm->obj[j] / arj;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    entries++;
    if (z->col < 0 || z->col == j) continue;
    pm->obj[z->col] += R * z->value;
  }
  pm->obj[j] = 0;
  pm->objconst -= R * pm->rhs[r];
  charge(pm, counter, entries);
}

int prepderived(PresolveModel *pm, Env *env) {
  const int n = pm->ncols;
  const double inf = env->TORV_PAR_INFBOUND;
  MipBuf<int32_t> pos(env), rows(env);
  if (!pos.alloc(n, -1) || !rows.alloc(DERIVED_MAXROWS, 0)) return OOM;
  DerivedSystem sys;
  for (int j = 0; j < n; j++) {
    Candidate c{};
    if (!collect(pm, j, pos.p, true, &c)) continue;
    // Two-sided neighbours first, each bounded and not continuous beside
    // an integer j; the rest must have a finite worst bound.
    bool intj = pm->coltype[j] != 'C';
    double size = pm->colcnt[j];
    int order[DERIVED_MAXNBRS], nenum = 0, nheld = 0, held[DERIVED_MAXNBRS];
    bool ok = true;
    for (int p = 0; p < c.nnbr && ok; p++) {
      int k = c.nbr[p];
      double l = pm->lb[k], u = pm->ub[k];
      if (c.down[p] > 0 && c.up[p] > 0) {
        if (l <= -inf || u >= inf || l < -BIGBOUND || u > BIGBOUND || (pm->coltype[k] == 'C' && intj)) ok = false;
        size *= intj ? (u - l + 1) : 2;
        order[nenum++] = p;
      } else {
        if ((c.up[p] > 0 ? u >= inf : l <= -inf)) ok = false;
        held[nheld++] = p;
      }
    }
    if (!ok || size > MAXASSIGN) {
      for (int p = 0; p < c.nnbr; p++) pos[c.nbr[p]] = -1;
      continue;
    }
    int32_t nbrs[DERIVED_MAXNBRS];
    int down[DERIVED_MAXNBRS], up[DERIVED_MAXNBRS];
    for (int q = 0; q < nheld; q++) order[nenum + q] = held[q];
    for (int q = 0; q < c.nnbr; q++) {
      nbrs[q] = c.nbr[order[q]];
      down[q] = c.down[order[q]];
      up[q] = c.up[order[q]];
      pos[nbrs[q]] = q;
    }
    prepderivedsystem(pm, j, nenum, c.nnbr, nbrs, pos.p, down, up, &sys, pm->workcounter);
    bool room = true;
    walkassignments(pm, j, nbrs, sys, [&](const double *, bool fits) { return room = fits; });
    if (!room) continue;
    int m = 0;
    if (int rc = eliminate(pm, env, j, c.objrow, rows.p, &m)) return rc;
  }
  return 0;
}

int prepderivednogood(PresolveModel *pm, Env *env) {
  const int n = pm->ncols;
  MipBuf<int32_t> pos(env), rows(env);
  if (!pos.alloc(n, -1) || !rows.alloc(DERIVED_MAXROWS, 0)) return OOM;
  DerivedSystem sys;
  Cube cubes[1 << DERIVED_MAXNBRS];
  double examined = 0;
  for (int j = 0; j < n; j++) {
    examined++;
    Candidate c{};
    if (!collect(pm, j, pos.p, false, &c)) continue;
    bool binary = true;
    for (int p = 0; p < c.nnbr; p++) binary = binary && pm->coltype[c.nbr[p]] == 'B';
    if (!binary) {
      for (int p = 0; p < c.nnbr; p++) pos[c.nbr[p]] = -1;
      continue;
    }
    prepderivedsystem(pm, j, c.nnbr, c.nnbr, c.nbr, pos.p, nullptr, nullptr, &sys, pm->workcounter);
    int ncubes = 0;
    const int nb = c.nnbr;
    walkassignments(pm, j, c.nbr, sys, [&](const double *x, bool fits) {
      if (fits) return true;
      uint32_t bits = 0;
      for (int p = 0; p < nb; p++)
        if (x[p] > 0.5) bits |= 1u << (nb - 1 - p);
      cubes[ncubes++] = Cube{(1u << nb) - 1, bits};
      return true;
    });
    ncubes = mergecubes(cubes, ncubes);
    if (ncubes > c.multirows) continue;
    int m = 0;
    if (int rc = eliminate(pm, env, j, c.objrow, rows.p, &m)) return rc;
    charge(pm, pm->workcounter, 4.0 * m);
    for (int q = 0; q < ncubes; q++)
      if (int rc = writenogood(pm, env, rows[q], cubes[q], nb, c.nbr)) return rc;
  }
  charge(pm, pm->workcounter, 5 * examined);
  return 0;
}

}  // namespace tvk
