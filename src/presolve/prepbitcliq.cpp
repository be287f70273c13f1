// Clique rows of the MIP presolve on bit sets: set-packing and
// set-partitioning rows are found (also scaled), rewritten with unit
// coefficients, extended by every literal that conflicts with all their
// members, dropped when another clique row contains them, and used to fix
// the literals that conflict with all members of an equality.
#include "presolve/prepbitcliq.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

// Returns 0 even when no node can be had, so a caller must test *failed, as extend does. Only the
// lists and the three entry counts change. The side and the activities of the row stay as they
// were, and the caller has to move them itself.
int prepappendnz(Env *env, PresolveModel *pm, int col, int row, PresolveNz **collink, PresolveNz **rowlink,
                 int *failed, double value) {
  *failed = 1;
  // The pool grows before any link or count is touched, so a failed growth leaves the model as it
  // was.
  if (!prephasfreenode(pm) && prepgrownzpool(env, pm, std::max(pm->nrows, 3000)) != 0) return 0;
  PresolveNz *z = preptakefreenode(pm);
  pm->nnz++;
  z->row = row;
  z->col = col;
  z->value = value;
  if (collink) {
    z->nextincol = nullptr;
    *collink = z;
  } else {
    z->nextincol = pm->colhead[col];
    pm->colhead[col] = z;
  }
  if (rowlink) {
    z->nextinrow = nullptr;
    *rowlink = z;
  } else {
    z->nextinrow = pm->rowhead[row];
    pm->rowhead[row] = z;
  }
  pm->colcnt[col]++;
  pm->rowcnt[row]++;
  *failed = 0;
  return 0;
}

// Only the sign of each live coefficient survives. For example 3x - 3y + 3z <= 0 becomes x - y + z
// <= 0: one negative entry gives side 0, the lowest activity -1 lies 1 below it and the highest,
// 2, lies 2 above it. The result is equivalent only if the row passed cliquerowtest first, since
// nothing is checked here.
void prepnormclique(PresolveModel *pm, int r, double *maxrel, double *side) {
  int len = 0, neg = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    len++;
    if (z->value < 0) {
      z->value = -1.0;
      neg++;
    } else {
      z->value = 1.0;
    }
  }
  prepcharge(pm, 2.0 * len);
  pm->rhs[r] = 1.0 - neg;
  pm->minrel[r] = -1.0;
  pm->maxrel[r] = len - 1.0;
  pm->mininf[r] = pm->maxinf[r] = 0;
  if (maxrel) *maxrel = pm->maxrel[r];
  if (side) *side = pm->rhs[r];
}

namespace {

// The bounds are compared exactly, so a column already fixed at 0 or 1 no longer counts as binary.
inline bool isbinary(const PresolveModel *pm, int j) {
  return pm->coltype[j] != 'C' && pm->lb[j] == 0.0 && pm->ub[j] == 1.0;
}

// Gives the value of column j that raises the row's activity: j for a positive coefficient, n + j
// for a negative one.
inline int literal(int n, int j, double a) { return a > 0 ? j : n + j; }

}  // namespace

// Two literals conflict when setting both lifts the lowest activity past the side, that is when
// |a| + |b| + slack >= 0. The first pass gathers the chunk literals of the row, the second walks
// the literals against them. Both rely on the order made by sortrow and stop at the first live
// entry that is not binary.
void prepcliqueconflicts(PresolveModel *pm, int r, const int32_t *litbit, int32_t *mask, int32_t *cand,
                         int *ncand, int dir, double slack) {
  int n = pm->ncols;
  int32_t cum[33];
  double val[33];
  int nt = 0;
  int32_t bits = 0;
  double work = 0;
  // A chunk has at most 32 literals and a column has one entry in a row, so 33 places are enough.
  for (PresolveNz *z = pm->rowhead[r]; z && nt < 33; z = z->nextinrow) {
    if (z->col < 0) continue;
    if (!isbinary(pm, z->col)) break;
    work += 5;
    double h = dir * z->value;
    int32_t b = litbit[literal(n, z->col, h)];
    if (!b) continue;
    bits |= b;
    // As magnitudes fall along the row, cum[k] holds the bits of the k + 1 largest chunk literals.
    // Whatever conflicts with the k-th conflicts with all before it, so one OR covers them.
    cum[nt] = bits;
    val[nt++] = std::fabs(h) + slack;
  }
  work += 2.0 * nt;
  int k = nt - 1;
  // The index k only moves down, because later literals are smaller, which keeps the pass linear.
  // Take 5x + 4y + 3z <= 7 with chunk x, y and slack just under -7: val is about -2 and -3. For z,
  // 3 - 3 falls just below zero, so k drops to 0, and 3 - 2 >= 0 gives z the bit of x alone.
  // Indeed x + z costs 8, but y + z costs exactly 7.
  for (PresolveNz *z = pm->rowhead[r]; z && k >= 0; z = z->nextinrow) {
    if (z->col < 0) continue;
    if (!isbinary(pm, z->col)) break;
    double h = std::fabs(z->value);
    while (k >= 0 && h + val[k] < 0) k--;
    if (k < 0) break;
    int L = literal(n, z->col, dir * z->value);
    work += 6;
    if (ncand) {
      if (mask[L] == 0) cand[(*ncand)++] = L;
    } else if (mask[L] == 0) {
      continue;
    }
    mask[L] |= cum[k];
  }
  prepcharge(pm, work);
}

namespace {

// The first four values exclude each other, while ST_EXCLUDED is added on top of one of them. A
// plain comparison with ST_PACK or ST_PART therefore fails while the bit is set, and scan masks it
// off first.
enum : int32_t {
  ST_OPEN = 0,      // not examined
  ST_DONE = 1,      // unusable or finished
  ST_PACK = 2,      // set-packing clique row
  ST_PART = 3,      // set-partitioning clique row
  ST_EXCLUDED = 4,  // bit: supplied literals to the current seed
};

// Scratch memory for one run, freed by the destructor on each way out. Between seeds litbit, mask
// and counter must be all zero; they are cleared through the lists that name their used entries,
// not by a pass over the whole array.
struct BitWork {
  Env *env;
  int n = 0, m = 0;
  int32_t *state = nullptr, *elig = nullptr, *counter = nullptr, *touched = nullptr, *subset = nullptr;
  int32_t *seeds = nullptr, *excluded = nullptr, *explored = nullptr, *fixflag = nullptr, *fixlist = nullptr;
  int32_t *litbit = nullptr, *mask = nullptr, *cand = nullptr, *chunk = nullptr, *seedlits = nullptr;
  int32_t *fixrows = nullptr;
  double *scanwork = nullptr;
  char *visited = nullptr, *prepared = nullptr, *inexplored = nullptr;
  PresolveNz **nodes = nullptr;
  int64_t nodecap = 0;
  int ncand = 0, ntouched = 0, nsubset = 0, nexcluded = 0, nfix = 0;
  explicit BitWork(Env *e) : env(e) {}
  ~BitWork() {
    for (int32_t *p : {state, elig, counter, touched, subset, seeds, excluded, explored, fixflag, fixlist, litbit,
                       mask, cand, chunk, seedlits, fixrows})
      envfreearray(env, p);
    envfreearray(env, scanwork);
    envfreearray(env, visited);
    envfreearray(env, prepared);
    envfreearray(env, inexplored);
    envfreearray(env, nodes);
  }
  // Arrays read before they are written start at zero, the plain lists are read only up to their
  // counts. The list cand needs no more than 2n places because a literal joins only while its mask
  // is zero. elig is 0 for a clique row that may supply literals and -1 otherwise.
  bool init(int ncols, int nrows) {
    n = ncols;
    m = nrows;
    size_t M = static_cast<size_t>(m) + 1, N = static_cast<size_t>(n) + 1, L = 2 * static_cast<size_t>(n) + 1;
    state = envzalloc<int32_t>(env, M);
    elig = envalloc<int32_t>(env, M);
    counter = envzalloc<int32_t>(env, M);
    touched = envalloc<int32_t>(env, M);
    subset = envalloc<int32_t>(env, M);
    seeds = envalloc<int32_t>(env, M);
    excluded = envalloc<int32_t>(env, M);
    explored = envalloc<int32_t>(env, M);
    fixrows = envalloc<int32_t>(env, M);
    scanwork = envzalloc<double>(env, M);
    prepared = envzalloc<char>(env, M);
    inexplored = envzalloc<char>(env, M);
    fixflag = envzalloc<int32_t>(env, N);
    fixlist = envalloc<int32_t>(env, N);
    visited = envzalloc<char>(env, N);
    litbit = envzalloc<int32_t>(env, L);
    mask = envzalloc<int32_t>(env, L);
    cand = envalloc<int32_t>(env, L);
    chunk = envalloc<int32_t>(env, 33);
    seedlits = envalloc<int32_t>(env, N);
    if (!state || !elig || !counter || !touched || !subset || !seeds || !excluded || !explored || !fixrows ||
        !scanwork || !prepared || !inexplored || !fixflag || !fixlist || !visited || !litbit || !mask || !cand ||
        !chunk || !seedlits)
      return false;
    for (int r = 0; r < m; r++) elig[r] = -1;
    return true;
  }
};

// The clique-row test: fixes the columns of row r whose bounds are equal,
// then tells (*ok) whether every remaining coefficient's magnitude equals
// the row's slack on an unfixed binary (of at most collimit entries when
// collimit >= 0).
int cliquerowtest(Env *env, PresolveModel *pm, int r, int collimit, bool *ok) {
  *ok = false;
  double walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    int j = z->col;
    if (j < 0 || pm->lb[j] != pm->ub[j]) continue;
    if (int rc = prepfixcol(env, pm, j, 1, pm->lb[j], env->TORV_PAR_INFBOUND)) return rc;
  }
  prepcharge(pm, 8.0 * walked + 5.0);
  // With an infinite lowest activity there is no slack to compare the coefficients with.
  if (pm->rowcnt[r] <= 1 || pm->mininf[r] != 0) return 0;
  // minrel is the lowest activity minus the side. If each magnitude equals -minrel, one true
  // literal uses up the whole slack and a second one breaks the row. For 3x - 3y <= 0 the value is
  // -3, so at most one of x = 1 and y = 0 can hold.
  double s = pm->minrel[r];
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0) continue;
    if (!isbinary(pm, j) || (collimit >= 0 && pm->colcnt[j] > collimit)) return 0;
    if (std::fabs(std::fabs(z->value) + s) > 1e-10) return 0;
  }
  *ok = true;
  return 0;
}

// A row that met the test becomes a clique row.
void makeclique(PresolveModel *pm, BitWork &w, int r) {
  w.state[r] = pm->sense[r] == '<' ? ST_PACK : ST_PART;
  // Opens the row to extend as a supplier of candidates; process closes it again once the row has
  // been a seed.
  w.elig[r] = 0;
  prepnormclique(pm, r, nullptr, nullptr);
  prepcharge(pm, 6);
}

// Sorts row r: unfixed binaries first by decreasing magnitude (Shell sort),
// the other entries after them in their old order. 0 or 10001.
int sortrow(Env *env, PresolveModel *pm, BitWork &w, int r) {
  int64_t len = 0;
  // Deleted entries, whose col is negative, are counted too, since they stay linked and have to
  // fit into the buffer.
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) len++;
  if (len > w.nodecap) {
    int64_t c = std::max<int64_t>(len, 2 * w.nodecap);
    if (!envresize(env, &w.nodes, static_cast<size_t>(c))) return 10001;
    w.nodecap = c;
  }
  int64_t nb = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0 && isbinary(pm, z->col)) w.nodes[nb++] = z;
  int64_t k = nb;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (!(z->col >= 0 && isbinary(pm, z->col))) w.nodes[k++] = z;
  double work = 2.0 * len;
  // Gap 2 is sent to 1 by hand because 2 / 2.2 truncates to 0 and would skip the final pass with
  // gap 1. With 20 binaries the gaps are 10, 4 and 1.
  for (int64_t gap = nb / 2; gap > 0; gap = gap == 2 ? 1 : static_cast<int64_t>(gap / 2.2)) {
    for (int64_t i = gap; i < nb; i++) {
      PresolveNz *t = w.nodes[i];
      double a = std::fabs(t->value);
      int64_t j = i;
      while (j >= gap && std::fabs(w.nodes[j - gap]->value) < a) {
        w.nodes[j] = w.nodes[j - gap];
        j -= gap;
        work += 1;
      }
      w.nodes[j] = t;
    }
    work += static_cast<double>(nb);
  }
  // Only the row links are rewritten; the column lists run through the same nodes and stay valid.
  for (int64_t i = 0; i + 1 < len; i++) w.nodes[i]->nextinrow = w.nodes[i + 1];
  if (len > 0) {
    w.nodes[len - 1]->nextinrow = nullptr;
    pm->rowhead[r] = w.nodes[0];
  }
  prepcharge(pm, work);
  return 0;
}

// Readies a general row for the conflict scan, or marks it unusable.
int preparerow(Env *env, PresolveModel *pm, BitWork &w, int r, double T) {
  w.prepared[r] = 1;
  // Clique rows need no sorting, as scan treats all their members alike.
  if (w.state[r] != ST_OPEN) return 0;
  bool le = pm->sense[r] == '<';
  // A '<' row can show conflicts only through a finite lowest activity, an equality also through a
  // finite highest one.
  if (pm->rowcnt[r] < 2 || (pm->mininf[r] != 0 && (le || pm->maxinf[r] != 0))) {
    w.state[r] = ST_DONE;
    return 0;
  }
  if (int rc = sortrow(env, pm, w, r)) return rc;
  PresolveNz *a = pm->rowhead[r];
  while (a && a->col < 0) a = a->nextinrow;
  PresolveNz *b = a ? a->nextinrow : nullptr;
  while (b && b->col < 0) b = b->nextinrow;
  if (!a || !b || !isbinary(pm, a->col) || !isbinary(pm, b->col)) {
    w.state[r] = ST_DONE;
    return 0;
  }
  // After sorting, the first two live entries are the largest binaries. If even they do not
  // conflict on a side, no pair does. For 5x + 4y <= 10 the sum 9 - 10 is below T, so the row is
  // finished.
  double two = std::fabs(a->value) + std::fabs(b->value);
  bool lowside = pm->mininf[r] != 0 || two + pm->minrel[r] < T;
  bool highside = le || pm->maxinf[r] != 0 || two - pm->maxrel[r] < T;
  if (lowside && highside) w.state[r] = ST_DONE;
  return 0;
}

// Handles one seed row at a time. process runs the seed's literals through chunks, where
// countchunk finds the rows that touch a chunk, scan gathers conflicts and filter thins the
// candidates. What survives conflicts with each seed literal and serves either to lengthen the
// seed or to fix columns.
struct Seeder {
  Env *env;
  PresolveModel *pm;
  BitWork &w;
  double T, R;
  int n;
  int64_t appended = 0;

  // Afterwards counter[r] tells how many chunk literals row r holds with the same sign, and
  // touched lists the rows with a count. A count equal to nchunk means that the row contains the
  // whole chunk. The counts must be zero on entry.
  int countchunk(int s, int nchunk) {
    w.ntouched = 0;
    double work = 0;
    for (int c = 0; c < nchunk; c++) {
      int L = w.chunk[c];
      int j = L < n ? L : L - n;
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
        work += 2;
        if (z->col < 0 || z->row == s) continue;
        int r = z->row;
        if (w.state[r] == ST_DONE || (w.state[r] & ST_EXCLUDED)) continue;
        if ((z->value > 0) != (L < n)) continue;
        if (w.counter[r]++ == 0) w.touched[w.ntouched++] = r;
      }
    }
    prepcharge(pm, work);
    return 0;
  }

  // ORs the conflicts of chunk literals from every counted row into the
  // masks; in the first chunk new literals join the candidates.
  int scan(bool first, double tol) {
    for (int t = 0; t < w.ntouched; t++) {
      int r = w.touched[t];
      // Passing over a row that has used up its share can only lose conflicts. A candidate then
      // fails the filter, so the result may be weaker but not wrong.
      if (w.scanwork[r] > R) continue;
      double before = pm->workcounter ? pm->workcounter->work : 0;
      int st = w.state[r] & ~ST_EXCLUDED;
      if (st == ST_PACK || st == ST_PART) {
        // All members of a clique row exclude each other, so each one receives the bits of all
        // chunk literals in the row. A chunk literal also gets its own bit, which does no harm
        // because filter removes it.
        int32_t bits = 0;
        double work = 0;
        for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
          if (z->col >= 0) bits |= w.litbit[literal(n, z->col, z->value)], work += 2;
        for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
          if (z->col < 0) continue;
          int L = literal(n, z->col, z->value);
          work += 2;
          // The row was counted, so bits is not zero, and a literal that joins has a non-zero mask
          // from then on. That keeps it from being listed twice.
          if (w.mask[L] == 0) {
            if (!first) continue;
            w.cand[w.ncand++] = L;
          }
          w.mask[L] |= bits;
        }
        prepcharge(pm, work);
      } else {
        if (!w.prepared[r]) {
          if (int rc = preparerow(env, pm, w, r, tol)) return rc;
          if (w.state[r] == ST_DONE) continue;
        }
        int *nc = first ? &w.ncand : nullptr;
        if (pm->mininf[r] == 0)
          prepcliqueconflicts(pm, r, w.litbit, w.mask, w.cand, nc, 1, pm->minrel[r] - tol);
        // The '>' side of an equality is read as a '<' row with all signs turned, hence direction
        // -1 and the negated highest activity as slack.
        if (pm->sense[r] == '=' && pm->maxinf[r] == 0)
          prepcliqueconflicts(pm, r, w.litbit, w.mask, w.cand, nc, -1, -pm->maxrel[r] - tol);
      }
      w.scanwork[r] += (pm->workcounter ? pm->workcounter->work : 0) - before + 1;
    }
    return 0;
  }

  // A candidate stays only if it conflicts with the complete chunk and its column is not in the
  // chunk under either sign, so no column can enter a row twice. Masks of dropped literals return
  // to zero, which is how later scans know to ignore them.
  void filter(int32_t chunkmask) {
    int k = 0;
    for (int t = 0; t < w.ncand; t++) {
      int L = w.cand[t];
      int C = L < n ? L + n : L - n;
      if (w.litbit[L] == 0 && w.litbit[C] == 0 && w.mask[L] == chunkmask) w.cand[k++] = L;
      else w.mask[L] = 0;
    }
    prepcharge(pm, 2.0 * w.ncand);
    w.ncand = k;
  }

  void clearcounts() {
    for (int t = 0; t < w.ntouched; t++) w.counter[w.touched[t]] = 0;
    w.ntouched = 0;
  }

  // Runs the chunks over lits[from, to); the very first chunk of a seed
  // collects candidates and containing rows. Returns whether the seed is
  // contained in another clique row.
  int chunks(int s, const int32_t *lits, int from, int to, bool initial, bool *contained) {
    *contained = false;
    bool first = initial;
    int p = from;
    while (p < to) {
      int32_t chunkmask = 0;
      int nchunk = 0;
      if (first) {
        // The first chunk may use all 32 bits, since the candidates are only being collected.
        for (; p < to && nchunk < 32; p++) {
          int32_t b = static_cast<int32_t>(1u << nchunk);
          w.chunk[nchunk++] = lits[p];
          w.litbit[lits[p]] = b;
          chunkmask |= b;
        }
      } else {
        // Later chunks keep bit 0 as the mark of a living candidate, because a zero mask would
        // make scan ignore it. That leaves 31 bits for literals. A seed of 40 literals runs as 32
        // and then 8, the second time with chunkmask 511.
        chunkmask = 1;
        for (int t = 0; t < w.ncand; t++) w.mask[w.cand[t]] = 1;
        for (; p < to && nchunk < 31; p++) {
          int32_t b = static_cast<int32_t>(1u << (nchunk + 1));
          w.chunk[nchunk++] = lits[p];
          w.litbit[lits[p]] = b;
          chunkmask |= b;
        }
      }
      countchunk(s, nchunk);
      if (initial) {
        if (first) {
          w.nsubset = 0;
          // A row containing the seed must hold each of its chunks. The first chunk collects such
          // clique rows, and later ones strike out those that miss a literal. Finished rows are
          // not counted, so of two equal rows the second cannot be dropped on account of the
          // first.
          for (int t = 0; t < w.ntouched; t++) {
            int r = w.touched[t];
            if (w.counter[r] == nchunk && (w.state[r] == ST_PACK || w.state[r] == ST_PART)) w.subset[w.nsubset++] = r;
          }
        } else {
          int k = 0;
          for (int t = 0; t < w.nsubset; t++)
            if (w.counter[w.subset[t]] == nchunk) w.subset[k++] = w.subset[t];
          w.nsubset = k;
        }
      }
      if (int rc = scan(first, T)) return rc;
      clearcounts();
      // Has to run while litbit still marks the chunk, since filter reads it; the bits are cleared
      // right after.
      filter(chunkmask);
      for (int c = 0; c < nchunk; c++) w.litbit[w.chunk[c]] = 0;
      first = false;
    }
    if (initial && w.nsubset > 0) *contained = true;
    return 0;
  }

  // Entries are marked with col = -1 but stay linked, so a walk along a column that meets them can
  // go on. The negative row count tells later loops that the row is gone.
  void removerow(int r) {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      preppushcol(pm->stacks, z->col);
      pm->colcnt[z->col]--;
      z->col = -1;
    }
    pm->rowcnt[r] = -2;
    pm->nrowsdel++;
    w.state[r] = ST_DONE;
  }

  // Returns the number of live entries. The caller's array needs no more than one place per
  // column.
  int seedliterals(int s, int32_t *lits) {
    int k = 0;
    for (PresolveNz *z = pm->rowhead[s]; z; z = z->nextinrow)
      if (z->col >= 0) lits[k++] = literal(n, z->col, z->value);
    return k;
  }

  // Appends candidates to '<' seed s while any remain. 0 or 10001.
  int extend(int s, int *nlits) {
    // Holds the address of the last link, so appending needs no new walk. It stays valid while
    // chunks sorts rows, because countchunk never counts the seed itself.
    PresolveNz **tail = &pm->rowhead[s];
    while (*tail) tail = &(*tail)->nextinrow;
    // Each pass appends at least one literal or fails, so the loop ends. Literals taken from one
    // clique row conflict with each other already, so they may join together; the remaining
    // candidates are then tested against the newcomers.
    while (w.ncand > 0) {
      // The clique row holding most of the first few candidates supplies
      // all of its candidates at once.
      int best = -1, bestcount = 0, ntouch = 0;
      int lim = std::min(w.ncand, 10);
      double work = 0;
      for (int t = 0; t < lim; t++) {
        int L = w.cand[t];
        int j = L < n ? L : L - n;
        for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
          work += 2;
          if (z->col < 0 || w.elig[z->row] != 0 || (z->value > 0) != (L < n)) continue;
          int r = z->row;
          if (w.counter[r]++ == 0) w.touched[ntouch++] = r;
          if (w.counter[r] > bestcount) bestcount = w.counter[r], best = r;
        }
      }
      // countchunk shares these counters and expects them at zero.
      for (int t = 0; t < ntouch; t++) w.counter[w.touched[t]] = 0;
      prepcharge(pm, work);
      int from = *nlits, added = 0;
      auto append = [&](int L) -> bool {
        int j = L < n ? L : L - n;
        int failed = 0;
        prepappendnz(env, pm, j, s, nullptr, tail, &failed, L < n ? 1.0 : -1.0);
        if (failed) return false;
        tail = &(*tail)->nextinrow;
        preppushcol(pm->stacks, j);
        w.mask[L] = 0;
        w.seedlits[(*nlits)++] = L;
        // The literal of column j at 0 enters as 1 - x, whose constant goes to the side. Adding z
        // at 0 to x + y <= 1 gives x + y - z <= 0. The lowest activity stays 1 below the side and
        // the highest goes from 1 to 2 above it, which is why only maxrel is raised below.
        if (L >= n) pm->rhs[s] -= 1.0;
        added++;
        return true;
      };
      bool failed = false;
      if (best >= 0) {
        for (PresolveNz *z = pm->rowhead[best]; z && !failed; z = z->nextinrow) {
          if (z->col < 0) continue;
          int L = literal(n, z->col, z->value);
          // A non-zero mask means still a candidate; append clears it, and the compaction below
          // relies on that.
          if (w.mask[L] != 0) failed = !append(L);
        }
        // No candidate is left in this row, so scanning it again for this seed would change
        // nothing.
        w.state[best] |= ST_EXCLUDED;
        w.excluded[w.nexcluded++] = best;
      } else {
        failed = !append(w.cand[0]);
      }
      // Candidates that joined leave the list.
      int k = 0;
      for (int t = 0; t < w.ncand; t++)
        if (w.mask[w.cand[t]] != 0) w.cand[k++] = w.cand[t];
      w.ncand = k;
      if (added > 0) {
        appended += added;
        pm->maxrel[s] += added;
        preppushrow(pm->stacks, s);
      }
      if (failed) {
        // Without memory the seed keeps the literals that already joined, which is still a valid
        // row, and the other candidates are given up.
        for (int t = 0; t < w.ncand; t++) w.mask[w.cand[t]] = 0;
        w.ncand = 0;
        break;
      }
      bool contained;
      if (int rc = chunks(s, w.seedlits, from, *nlits, false, &contained)) return rc;
    }
    return 0;
  }

  // Rows all of whose entries are literals of the extended seed are
  // finished; clique rows among them go.
  void dropcontained(int s, int nlits) {
    w.ntouched = 0;
    double work = 0;
    for (int c = 0; c < nlits; c++) {
      int L = w.seedlits[c];
      int j = L < n ? L : L - n;
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
        work += 2;
        if (z->col < 0 || z->row == s || (z->value > 0) != (L < n)) continue;
        if (w.counter[z->row]++ == 0) w.touched[w.ntouched++] = z->row;
      }
    }
    for (int t = 0; t < w.ntouched; t++) {
      int r = w.touched[t];
      // Equal counts mean that each live entry of r is a literal of the seed. A set-packing row is
      // then implied by the longer one. A partitioning row is kept, because its equality also
      // demands a true member.
      if (w.counter[r] != pm->rowcnt[r]) continue;
      bool pack = w.state[r] == ST_PACK;
      w.state[r] = ST_DONE;
      if (pack) removerow(r);
    }
    prepcharge(pm, work);
    clearcounts();
  }

  void recordfixings() {
    for (int t = 0; t < w.ncand; t++) {
      int L = w.cand[t];
      int j = L < n ? L : L - n;
      // The flag gathers both directions: 1 says the column cannot be 1, 2 says it cannot be 0.
      // Testing it first lists a column once. The bounds change only later, in applyfixings.
      if (w.fixflag[j] == 0) w.fixlist[w.nfix++] = j;
      w.fixflag[j] |= L < n ? 1 : 2;
    }
  }

  int process(int s) {
    int nlits = seedliterals(s, w.seedlits);
    bool contained;
    if (int rc = chunks(s, w.seedlits, 0, nlits, true, &contained)) return rc;
    // A seed whose side a fixing moved says more than one clique: it is
    // neither dropped, nor grown, nor used to fix.
    bool canonical = std::fabs(pm->minrel[s] + 1.0) <= 1e-9;
    if (contained) {
      // An equality contained in another clique row stays, as that row does not force one of its
      // members to be true.
      if (canonical && pm->sense[s] == '<') removerow(s);
    } else if (canonical && pm->sense[s] == '<') {
      int before = nlits;
      if (int rc = extend(s, &nlits)) return rc;
      if (nlits > before) dropcontained(s, nlits);
    } else if (canonical) {
      // Exactly one member is true: a literal in conflict with every
      // member is false.
      recordfixings();
    }
    // Restores the state the next seed expects: no masks, no candidates and no excluded rows. The
    // seed itself is finished and no longer supplies literals.
    for (int t = 0; t < w.ncand; t++) w.mask[w.cand[t]] = 0;
    w.ncand = 0;
    w.state[s] = ST_DONE;
    w.elig[s] = -1;
    for (int t = 0; t < w.nexcluded; t++) w.state[w.excluded[t]] &= ~ST_EXCLUDED;
    w.nexcluded = 0;
    return 0;
  }
};

// Fixes the recorded columns and brings their rows' activities up to date.
int applyfixings(Env *env, PresolveModel *pm, BitWork &w) {
  int nr = 0, rc = 0;
  int32_t *mark = pm->marks;
  for (int t = 0; t < w.nfix && !rc; t++) {
    int j = w.fixlist[t];
    // The column can be neither 0 nor 1, so the model has no solution; the column goes into
    // verdict and the result is 3.
    if (w.fixflag[j] == 3) {
      pm->verdict[0] = j;
      rc = 3;
      break;
    }
    if (pm->colcnt[j] < 0) continue;
    // The rows are collected before the fixing, while the column's entries are still live. The
    // marks keep a row from being listed twice.
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (z->col >= 0 && !mark[z->row]) mark[z->row] = 1, w.fixrows[nr++] = z->row;
    if (w.fixflag[j] & 1) pm->ub[j] = 0.0;
    else pm->lb[j] = 1.0;
    rc = preptryfixcol(env, pm, j, env->FeasibilityTol);
  }
  // The marks belong to the model and are cleared on failure as well, which is why the loop above
  // breaks instead of returning.
  for (int t = 0; t < nr; t++) mark[w.fixrows[t]] = 0;
  int k = 0;
  for (int t = 0; t < nr; t++)
    if (pm->rowcnt[w.fixrows[t]] >= 0) w.fixrows[k++] = w.fixrows[t];
  if (k > 0) prepcomputeactivity(pm, env, k, w.fixrows);
  return rc;
}

}  // namespace

// Runs in four steps: recognise clique rows among the changed rows, explore the rows around them,
// process the seeds, then apply the fixings. Returns 0, 10001, 3 when a column can take neither
// value, or the error of a call.
int prepbitcliques(PresolveModel *pm, Env *env, WorkTimer *timer, int level) {
  // Literal indices reach 2n and must fit into an int.
  if (2.0 * pm->ncols > 2e9) return 0;
  int nlist = 0;
  int32_t *list = nullptr;
  prepdirtyrows(pm->stacks, pm, &nlist, &list);
  if (nlist <= 0) return 0;
  BitWork w(env);
  if (!w.init(pm->ncols, pm->nrows)) return 10001;
  int n = pm->ncols;
  int seedlimit = level >= 2 ? 3200 : 32;
  int collimit = pm->nrows;
  if (level < 2) {
    double B = std::min(std::max<double>(n, 1e6), static_cast<double>(pm->nrows));
    // With 50000 rows the power is about 75.8, so the limit is 4 * 75 = 300 entries per column;
    // small models get 32.
    collimit = std::max(32, 4 * static_cast<int>(std::floor(std::pow(B, 0.4))));
  }
  // A conflict has to exceed the side by 100 feasibility tolerances before it is believed.
  double ftol = env->FeasibilityTol, T = 100.0 * ftol;
  // Recognise.
  int nseeds = 0;
  for (int t = 0; t < nlist; t++) {
    int r = list[t];
    if (pm->rowcnt[r] < 2 || w.state[r] != ST_OPEN || pm->minrel[r] > -ftol) continue;
    bool ok;
    if (int rc = cliquerowtest(env, pm, r, collimit, &ok)) return rc;
    if (!ok) continue;
    makeclique(pm, w, r);
    // Longer rows still become clique rows and can supply conflicts, but are not seeds themselves.
    if (pm->rowcnt[r] <= seedlimit) w.seeds[nseeds++] = r;
  }
  if (nseeds == 0) return 0;
  // Explore the rows around the seeds.
  int nexp = 0;
  // Visits each row that shares a column with a seed once. Here the test runs without a column
  // limit, so more rows can turn into clique rows.
  for (int t = 0; t < nseeds; t++) {
    int s = w.seeds[t];
    for (PresolveNz *z = pm->rowhead[s]; z; z = z->nextinrow) {
      int j = z->col;
      if (j < 0 || w.visited[j]) continue;
      w.visited[j] = 1;
      for (PresolveNz *y = pm->colhead[j]; y; y = y->nextincol) {
        if (y->col < 0 || w.inexplored[y->row]) continue;
        int r = y->row;
        w.inexplored[r] = 1;
        w.explored[nexp++] = r;
        if (pm->rowcnt[r] <= 0 || w.state[r] != ST_OPEN || pm->rowcnt[r] < 2 || std::fabs(pm->minrel[r]) <= 1e-9)
          continue;
        bool ok;
        if (int rc = cliquerowtest(env, pm, r, -1, &ok)) return rc;
        if (ok) makeclique(pm, w, r);
      }
      prepcharge(pm, 2.0 * pm->colcnt[j]);
    }
  }
  // Comes after all recognition, so rows that became clique rows are not sorted. Rows reached only
  // later are readied by scan.
  for (int t = 0; t < nexp; t++)
    if (int rc = preparerow(env, pm, w, w.explored[t], T)) return rc;
  // Seeds within the budget.
  double R = 1e300;
  // Each row may cost 1% of the remaining budget plus 100000; with 5e7 left that is 600000.
  // Without a budget there is in effect no limit.
  if (timer && worktimerhasbudget(timer))
    R = (worktimerbudget(timer) - worktimerwork(timer, pm->workcounter)) * 0.01 + 100000.0;
  int rc = 0;
  if (R > 0) {
    Seeder sd{env, pm, w, T, R, n};
    double lastcheck = pm->workcounter ? pm->workcounter->work : 0;
    for (int t = 0; t < nseeds; t++) {
      if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
      if (pm->workcounter && pm->workcounter->work > lastcheck + 1e7) {
        lastcheck = pm->workcounter->work;
        int stop = presolveprogress(env, pm);
        if (!stop) stop = presolvecheck(env, pm, nullptr);
        if (pm->steplimit < 0) return 0;
        if (stop) break;
      }
      int s = w.seeds[t];
      // An earlier seed may have removed or finished this row since it was listed.
      if (pm->rowcnt[s] < 0 || (w.state[s] != ST_PACK && w.state[s] != ST_PART)) continue;
      if ((rc = sd.process(s))) return rc;
    }
    pm->ncoefmod += static_cast<int32_t>(sd.appended);
    rc = applyfixings(env, pm, w);
  }
  return rc;
}

}  // namespace tvk
