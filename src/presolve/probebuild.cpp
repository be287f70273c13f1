// Building the probing context of a GUB-probing round.
#include "presolve/probebuild.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "lp/lp.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/probectx.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace tvk {

// Hashes the literal codes in stored order, so literals 2, 5 give 2 * 31 + 5 = 67. Coefficients
// stay out, which leaves rows that differ just there to gubrowequal; the mask keeps the result
// nonnegative.
int gubrowhash(void *store, int g, const void *) {
  const GubStore *s = static_cast<const GubStore *>(store);
  uint32_t h = 0;
  for (int p = s->beg[g]; p < s->beg[g + 1]; p++) h = static_cast<uint32_t>(s->lits[p]) + 31u * h;
  return static_cast<int>(h & 0x7fffffff);
}

// Returns 0 for equal and 1 for different. Senses are not compared, so a '<' block and an '='
// block with the same entries share one GUB row and extractgubs settles the sense.
int gubrowequal(void *store, int g, int k, const void *) {
  const GubStore *s = static_cast<const GubStore *>(store);
  int n = s->beg[g + 1] - s->beg[g];
  if (n != s->beg[k + 1] - s->beg[k]) return 1;
  for (int i = 0; i < n; i++) {
    int p = s->beg[g] + i, q = s->beg[k] + i;
    if (s->lits[p] != s->lits[q] || std::fabs(s->coefs[p] - s->coefs[q]) > 1e-10) return 1;
  }
  return 0;
}

// An error return of buildprobecontext leaves what was allocated so far in the build, and this
// releases it. buildprobecontext clears its output without freeing, so a build still held must
// come through here first.
void freeprobebuild(Env *env, ProbeBuild *b) {
  freeprobecontext(env, &b->ctx);
  envfreep(env, &b->cands);
  envfreep(env, &b->rowmap);
  freeblocktable(env, &b->blocks);
  b->ncands = b->nbincands = 0;
  b->hasblocks = 0;
}

namespace {

// Below 2^31, because entry positions and row starts are stored as 32-bit integers.
constexpr double SIZELIMIT = 2e9;

// A complemented literal is stored as ~column, so code -1 is column 0 and code -4 is column 3;
// plain negation could not tell column 0 from its complement.
inline int litcol(int32_t c) { return c >= 0 ? c : ~c; }
inline bool isbin(const PresolveModel *pm, int j) { return pm->coltype[j] == 'B'; }

// The GUB rows found so far and the blocks of each rewritten row.
struct Gubs {
  Env *env;
  GubStore s{};
  int cap = 0;           // GUB and block slots
  int64_t litcap = 0;    // literal slots
  int nblocks = 0;       // kept blocks
  int32_t *blockgub = nullptr;    // per kept block its GUB
  int32_t *rowblockbeg = nullptr; // per working-model row: first kept block, -1 for none
  int32_t *rowblockend = nullptr;
  explicit Gubs(Env *e) : env(e) {}
  ~Gubs() {
    envfreearray(env, s.beg);
    envfreearray(env, s.lits);
    envfreearray(env, s.coefs);
    envfreearray(env, s.sense);
    envfreearray(env, blockgub);
    envfreearray(env, rowblockbeg);
    envfreearray(env, rowblockend);
  }
  // Sizes the store for blocks of at least two entries: total 7 gives 5 block slots and 8 literal
  // slots. With total 0 it is still a valid empty store whose rows have no blocks. After a failure
  // the destructor frees what was obtained.
  bool init(int nrows, int64_t total) {
    cap = static_cast<int>((total + 1) / 2) + 1;
    litcap = total + 1;
    s.beg = envalloc<int32_t>(env, cap + 1);
    s.lits = envalloc<int32_t>(env, litcap);
    s.coefs = envalloc<double>(env, litcap);
    s.sense = envalloc<char>(env, cap);
    blockgub = envalloc<int32_t>(env, cap);
    rowblockbeg = envalloc<int32_t>(env, static_cast<size_t>(nrows) + 1);
    rowblockend = envalloc<int32_t>(env, static_cast<size_t>(nrows) + 1);
    if (!s.beg || !s.lits || !s.coefs || !s.sense || !blockgub || !rowblockbeg || !rowblockend) return false;
    s.beg[0] = 0;
    std::fill(rowblockbeg, rowblockbeg + nrows, -1);
    std::fill(rowblockend, rowblockend + nrows, -1);
    return true;
  }
};

// Row map: which rows take part, numbered densely.
int maprows(PresolveModel *pm, int filtered, int32_t *rowmap) {
  int K = 0;
  double work = 0;
  for (int r = 0; r < pm->nrows; r++) {
    rowmap[r] = -1;
    if (pm->rowcnt[r] <= 0) continue;
    bool keep = true;
    // Equalities pass the filter untested; an inequality has to be close enough to binding to
    // stay.
    if (filtered && pm->sense[r] != '=') {
      work += 7;
      if (pm->mininf[r] == 0) {
        double big = 0;
        for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
          if (z->col >= 0) big = std::max(big, std::fabs(z->value)), work += 3;
        // Keeps the row when its slack at minimum activity is less than five times its largest
        // coefficient: with coefficient 2, a slack of 8 stays and 12 is dropped.
        keep = -pm->minrel[r] < 5.0 * big;
      } else {
        keep = pm->mininf[r] <= 2;
      }
    }
    if (keep) rowmap[r] = K++;
  }
  prepcharge(pm, work);
  return K;
}

// The blocks of the listed rows that become GUB rows.
int extractgubs(Env *env, PresolveModel *pm, const int32_t *rowmap, ProbeBuild *out, Gubs &G) {
  int nl = 0, longest = 0;
  int32_t *listed = envalloc<int32_t>(env, static_cast<size_t>(pm->nrows) + 1);
  if (!listed) return 10001;
  EnvGuard lg(env, listed);
  int rc = prepfindblocks(env, pm, 0, nullptr, 1, 0, &nl, &longest, listed, nullptr, &out->blocks);
  if (rc) return rc;
  out->hasblocks = 1;
  // Marked rows: longer than 2, kept, finite on the side that matters.
  int64_t total = 0;
  int nmarked = 0;
  for (int i = 0; i < nl; i++) {
    int r = listed[i];
    bool finite = pm->maxinf[r] == 0 || (pm->sense[r] == '=' && pm->mininf[r] == 0);
    if (pm->rowcnt[r] > 2 && rowmap[r] >= 0 && finite) {
      total += pm->rowcnt[r];
      // Compacts the list in place; nmarked is at most i, so no unread entry is overwritten.
      listed[nmarked++] = r;
    }
  }
  // Comes before the early return because buildprobecontext reads the block range of each kept row
  // even when no row is marked.
  if (!G.init(pm->nrows, total)) return 10001;
  if (nmarked == 0) return 0;
  const BlockTable &t = out->blocks;
  int nb = std::max(t.nblocks, 1), len = longest + 2;
  int32_t *counter = envzalloc<int32_t>(env, nb), *touched = envalloc<int32_t>(env, nb);
  int32_t *range = envalloc<int32_t>(env, len), *codes = envalloc<int32_t>(env, len);
  char *sense = envalloc<char>(env, len);
  double *coefs = envalloc<double>(env, len);
  EnvGuard g1(env, counter), g2(env, touched), g3(env, range), g4(env, codes), g5(env, sense), g6(env, coefs);
  if (!counter || !touched || !range || !codes || !sense || !coefs) return 10001;
  HashTable *ht = nullptr;
  // The table holds row numbers into G.s, so a row must be written to the store before it can be
  // looked up.
  if (hashtablenew(env, &ht, std::min(pm->nrows, 1024), nextprime(pm->nrows), &G.s, gubrowhash, gubrowequal))
    return 10001;
  BlockDecomp dc{};
  dc.sense = sense;
  dc.range = range;
  dc.codes = codes;
  dc.coefs = coefs;
  int64_t nlits = 0;
  for (int i = 0; i < nmarked && !rc; i++) {
    if (i > 0 && i % 10000 == 0) {
      if ((rc = presolveprogress(env, pm)) || (rc = presolvecheck(env, pm, nullptr))) break;
    }
    int r = listed[i];
    prepblockdecomp(pm, env, nullptr, r, &t, counter, touched, &dc);
    if (dc.nused == 0) continue;
    if (dc.nused == 1) {
      int covered = range[1] - range[0];
      // A block that spans the whole row would shrink the row to a single GUB variable, so the row
      // stays as it is.
      if (covered == pm->rowcnt[r]) continue;
      if (covered == pm->rowcnt[r] - 1) {
        bool equal = true;
        // Compares coefficients on the literals: a x equals a - a (1 - x), so a complemented
        // literal carries the negated column coefficient. A block with equal ones and just one
        // entry outside it is skipped, as {x, y, z} in x + y + z + 4 w.
        double s0 = codes[0] >= 0 ? coefs[0] : -coefs[0];
        for (int p = 1; p < covered && equal; p++)
          equal = std::fabs((codes[p] >= 0 ? coefs[p] : -coefs[p]) - s0) <= 1e-10;
        if (equal) continue;
      }
    }
    bool leq = pm->sense[r] == '<';
    int first = G.nblocks;
    for (int u = 0; u < dc.nused && G.nblocks < 2000000000; u++) {
      int b = range[u], n = range[u + 1] - b;
      auto signedc = [&](int p) { return codes[p] >= 0 ? coefs[p] : -coefs[p]; };
      // Skips an at-most-one pair whose literal coefficients cancel, such as 3 and -3.
      if (dc.sense[u] == '<' && n == 2 && std::fabs(signedc(b + 1) + signedc(b)) <= 1e-6) continue;
      // In a '<' row the minimum activity matters. With at most one literal at 1, a block lowers
      // it by its most negative coefficient instead of the sum of the negative ones, which differs
      // only from two negatives on.
      if (leq && dc.sense[u] == '<') {
        int neg = 0;
        for (int p = b; p < b + n; p++) neg += signedc(p) < -1e-10;
        if (neg < 2) continue;
      }
      // Append the normalised block as a tentative new GUB row.
      int g = G.s.ngub;
      int64_t at = G.s.beg[g];
      if (at + n > G.litcap || g + 1 >= G.cap || G.nblocks >= G.cap) break;
      // Dividing by the common divisor lets the blocks (4, 6) and (2, 3) share one GUB row;
      // fillrow recovers the factor 2 for the first. The test on gcd also prevents a division by
      // zero.
      double gcd = gcddblvec(n, coefs + b);
      bool scale = std::fabs(gcd) > 1e-10 && std::fabs(gcd - 1) > 1e-10;
      for (int p = 0; p < n; p++) {
        G.s.lits[at + p] = codes[b + p];
        G.s.coefs[at + p] = scale ? coefs[b + p] / gcd : coefs[b + p];
      }
      // The hash and the comparison depend on order, so the entries are sorted by literal code,
      // and the row end is set, before the lookup.
      sortintdbl(n, G.s.lits + at, G.s.coefs + at);
      G.s.beg[g + 1] = static_cast<int32_t>(at + n);
      int found = hashtablefind(ht, g, nullptr);
      if (found == HASH_NOTFOUND) {
        if ((rc = hashtableinsert(env, ht, g))) break;
        G.s.sense[g] = dc.sense[u];
        G.s.ngub++;
        nlits += n;
        found = g;
      } else if (dc.sense[u] == '=') {
        // The stronger sense wins: once one row shows that exactly one literal is 1, this holds
        // for each row sharing the GUB.
        G.s.sense[found] = '=';
      }
      G.blockgub[G.nblocks++] = found;
      prepcharge(pm, 5.0 * n);
    }
    if (G.nblocks > first) {
      G.rowblockbeg[r] = first;
      G.rowblockend[r] = G.nblocks;
    }
  }
  hashtablefree(env, &ht);
  return rc;
}

// The entries of kept row r (dense i): its blocks as GUB variables, then
// its other live entries in row order.
void fillrow(PresolveModel *pm, ProbeContext *c, const Gubs &G, int r, int64_t *pos) {
  // Both arrays are shared scratch of the working model. The marks must be zero on entry, and the
  // row's entries in both are zero again on return.
  int32_t *mark = pm->marks;
  double *acc = pm->accum;
  double work = 0;
  int64_t p = *pos;
  if (G.rowblockbeg[r] >= 0) {
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) acc[z->col] = z->value, work += 3;
    for (int k = G.rowblockbeg[r]; k < G.rowblockend[r]; k++) {
      int g = G.blockgub[k];
      double best = 0, rho = 0;
      for (int q = G.s.beg[g]; q < G.s.beg[g + 1]; q++) {
        int j = litcol(G.s.lits[q]);
        // The factor comes from the block's largest coefficient. For the row 4 x + 6 y + z and the
        // GUB 2 x + 3 y it is 6 / 3 = 2, and the row becomes 2 g + z.
        if (std::fabs(acc[j]) > std::fabs(best)) best = acc[j], rho = acc[j] / G.s.coefs[q];
        mark[j] = 1;
        work += 2;
      }
      c->rowcol[p] = c->ncols + g;
      c->rowval[p++] = rho;
      work += 5;
    }
  }
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    acc[z->col] = 0;
    if (mark[z->col]) continue;
    c->rowcol[p] = z->col;
    c->rowval[p++] = z->value;
    work += 5;
  }
  if (G.rowblockbeg[r] >= 0)
    for (int k = G.rowblockbeg[r]; k < G.rowblockend[r]; k++) {
      // Clears the marks only after the pass above has used them to leave out the columns the GUB
      // variables stand for.
      int g = G.blockgub[k];
      for (int q = G.s.beg[g]; q < G.s.beg[g + 1]; q++) mark[litcol(G.s.lits[q])] = 0;
    }
  *pos = p;
  prepcharge(pm, work);
}

// Minimum and maximum activity of kept row i minus its side, encoded with
// the count of infinite contributions, and its largest single range.
void rowactivities(ProbeContext *c, int i) {
  // Starting from minus the side makes both results relative to it: 2 x - 3 y <= 4 over binaries
  // gives minimum -7, maximum -2 and largest range 3.
  double mn = -c->rhs[i], mx = -c->rhs[i], range = 0;
  int nmn = 0, nmx = 0;
  for (int p = c->rowbeg[i]; p < c->rowbeg[i + 1]; p++) {
    int j = c->rowcol[p];
    double a = c->rowval[p], l = c->lb[j], u = c->ub[j];
    double lo = a > 0 ? l : u, hi = a > 0 ? u : l;
    if (std::fabs(lo) >= 1e30) nmn++;
    else mn = prepsumdown(mn, a * lo);
    if (std::fabs(hi) >= 1e30) nmx++;
    else mx = prepsumup(mx, a * hi);
    if (l <= -1e30 || u >= 1e30) range = PROBE_INFRANGE;
    else if (range < PROBE_INFRANGE) range = std::max(range, std::fabs(a) * (u - l));
  }
  // With infinite contributions the finite sum is dropped and just their count is kept: one gives
  // -2 units, two give -3. The maximum mirrors this.
  c->minact[i] = nmn ? -(nmn + 1) * PROBE_INFUNIT : mn;
  c->maxact[i] = nmx ? (nmx + 1) * PROBE_INFUNIT : mx;
  c->maxrange[i] = range;
}

}  // namespace

// Works in stages: choose rows, count columns and collect binary candidates, extract GUB rows,
// size and fill the context, then derive bounds, activities and the column-wise copy. A return of
// 0 may come without a context, when a size limit is passed or no binary candidate exists; 3 means
// crossed bounds. Columns without range are fixed in the working model along the way.
int buildprobecontext(Env *env, Model *model, PresolveModel *pm, int level, int firstround, int keeporder,
                      int binaryrich, ProbeBuild *out) {
  *out = ProbeBuild{};
  int n = pm->ncols, m = pm->nrows;
  if (4.0 * (static_cast<double>(n) + m) > SIZELIMIT) return 0;
  out->rowmap = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  int32_t *count = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  EnvGuard cg(env, count);
  if (!out->rowmap || !count) return 10001;
  // Inequalities are filtered below level 2, and at level 2 only for a binary-rich model with many
  // rows and entries per column whose order need not be kept.
  int filtered = level < 2 || (level == 2 && !keeporder && binaryrich && m > 3.0 * n && pm->nnz > 20.0 * n);
  int K = maprows(pm, filtered, out->rowmap);
  const int32_t *rowmap = out->rowmap;
  double inf = env->TORV_PAR_INFBOUND;
  // Column counts, fixings of columns without range, binary candidates.
  out->cands = envalloc<int32_t>(env, static_cast<size_t>(n) + m + 1);
  if (!out->cands) return 10001;
  double S = 0, W = 0;
  for (int j = 0; j < n; j++) {
    if (filtered) {
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
        if (z->col >= 0 && rowmap[z->row] >= 0) count[j]++;
      prepcharge(pm, 4.0 * std::max(pm->colcnt[j], 0));
    } else {
      count[j] = std::max(pm->colcnt[j], 0);
    }
    if (count[j] <= 0) continue;
    if (pm->ub[j] - pm->lb[j] < 1e-10) {
      // A crossing within the tolerance is treated as a fixing at the lower bound; a larger one
      // proves infeasibility, with the column left in the verdict.
      if (pm->lb[j] > pm->ub[j] + env->FeasibilityTol) {
        pm->verdict[0] = j;
        return 3;
      }
      if (int rc = prepfixcol(env, pm, j, 1, pm->lb[j], inf)) return rc;
      count[j] = 0;
      continue;
    }
    S += count[j];
    if (isbin(pm, j)) {
      out->cands[out->ncands++] = j;
      W += count[j];
    }
  }
  out->nbincands = out->ncands;
  out->entrytotal = S;
  out->candweight = W;
  if (out->ncands == 0 || 2.0 * S > SIZELIMIT) return 0;
  // GUB rows from the clique blocks of the rows.
  Gubs G(env);
  // Setting 1 forces GUB rows, -1 decides by level and binary share, and other values turn them
  // off.
  int gubon = env->TORV_PAR_PREGUBPROBE == 1 || (env->TORV_PAR_PREGUBPROBE == -1 && (level > 2 || binaryrich));
  if (gubon) {
    if (int rc = extractgubs(env, pm, rowmap, out, G)) return rc;
  } else if (!G.init(m, 0)) {
    return 10001;
  }
  int ngub = G.s.ngub;
  int64_t E = ngub ? G.s.beg[ngub] : 0, B = 0, P = 0, N = 0;
  for (int r = 0; r < m; r++) {
    if (rowmap[r] < 0) continue;
    N += std::max(pm->rowcnt[r], 0);
    for (int k = G.rowblockbeg[r]; k >= 0 && k < G.rowblockend[r]; k++) {
      int g = G.blockgub[k];
      B++;
      P += G.s.beg[g + 1] - G.s.beg[g];
    }
  }
  // Each block swaps its literals for one GUB variable, and each GUB row adds its literals plus
  // that variable. For 4 x + 6 y + z with one block: 3 - 2 + 1 + 2 + 1 = 5.
  int64_t entries = N - P + B + E + ngub;
  if (static_cast<double>(entries) > SIZELIMIT) return 0;
  // Row candidates of the first round.
  if (firstround) {
    for (int r = 0; r < m; r++) {
      int i = rowmap[r];
      // A row qualifies when it is a short '<' row without continuous columns in which one unit
      // step of any entry from minimum activity uses up the slack: x + y <= 1 over binaries does,
      // x + y <= 2 does not.
      if (i < 0 || pm->sense[r] != '<' || pm->rowcnt[r] < 2 || pm->rowcnt[r] > 100 || pm->mininf[r] != 0) continue;
      bool ok = true;
      for (PresolveNz *z = pm->rowhead[r]; z && ok; z = z->nextinrow)
        if (z->col >= 0) ok = pm->coltype[z->col] != 'C' && std::fabs(z->value) + pm->minrel[r] >= -1e-10;
      prepcharge(pm, 4.0 * pm->rowcnt[r]);
      // Row candidates are numbered after the columns and the GUB variables, and nbincands marks
      // where they start in the list.
      if (ok) out->cands[out->ncands++] = n + ngub + i;
    }
  }
  ProbeSizes sz{K, ngub, entries, E + ngub, 0, 0, 0};
  if (pm->nsos > 0)
    for (int s = 0; s < pm->nsos; s++) sz.nsosmembers += pm->sosend[s] - pm->sosbeg[s];
  if (newprobecontext(env, model, pm, &sz, &out->ctx)) return 10001;
  ProbeContext *c = out->ctx;
  c->keeporder = keeporder;
  // Sides, senses, bounds and types.
  for (int r = 0; r < m; r++) {
    int i = rowmap[r];
    if (i < 0) continue;
    c->rhs[i] = pm->rhs[r];
    c->rowsense[i] = pm->sense[r];
  }
  for (int g = 0; g < ngub; g++) c->rhs[K + g] = 0, c->rowsense[K + g] = '=';
  for (int j = 0; j < n; j++) c->lb[j] = pm->lb[j], c->ub[j] = pm->ub[j], c->vtype[j] = pm->coltype[j];
  // GUB variables start free; their real bounds follow once the GUB rows exist.
  for (int g = 0; g < ngub; g++) c->lb[n + g] = -1e30, c->ub[n + g] = 1e30, c->vtype[n + g] = 'C';
  prepcharge(pm, 5.0 * K + m);
  // Kept rows in block form.
  int64_t pos = 0;
  for (int r = 0; r < m; r++) {
    int i = rowmap[r];
    if (i < 0) continue;
    // The dense numbers rise with r, so the rows are written back to back and each start also ends
    // the row before.
    c->rowbeg[i] = static_cast<int>(pos);
    fillrow(pm, c, G, r, &pos);
  }
  // GUB rows: the variable, then the literals by ascending signed contribution.
  int64_t gubstart = pos;
  for (int g = 0; g < ngub; g++) {
    int row = K + g;
    c->rowbeg[row] = static_cast<int>(pos);
    // The flags cover the GUB rows alone, counted from gubstart: the variable's slot holds the
    // block's sense, the others tell whether the literal is complemented.
    c->gubflag[pos - gubstart] = G.s.sense[g];
    c->rowcol[pos] = n + g;
    c->rowval[pos++] = -1.0;
    double cst = 0;
    int64_t first = pos;
    for (int q = G.s.beg[g]; q < G.s.beg[g + 1]; q++) {
      int32_t code = G.s.lits[q];
      c->rowcol[pos] = litcol(code);
      c->rowval[pos] = G.s.coefs[q];
      c->gubflag[pos - gubstart] = code < 0;
      // The sum is the GUB variable's value when all literals are 0, where complemented columns
      // are at 1: 2 x + 3 y with y complemented gives 3.
      if (code < 0) cst += G.s.coefs[q];
      pos++;
    }
    c->gubconst[g] = cst;
    sortbinentries(static_cast<int>(pos - first), c->rowcol + first, c->rowval + first, c->gubflag + (first - gubstart),
                   c->vtype, nullptr);
    c->rowbin[row] = static_cast<int>(first);
    prepcharge(pm, 5.0 * (pos - first) + 7);
  }
  c->rowbeg[c->nrowsall] = static_cast<int>(pos);
  // Bounds of the GUB variables over the initial bounds.
  for (int g = 0; g < ngub; g++) {
    double lo, hi;
    int f, l;
    // Needs the column bounds and the sorted GUB rows. It must come before the snapshot of initial
    // bounds and before rowactivities, which both read the bounds of GUB variables.
    probegubbounds(c, K + g, c->lb, c->ub, c->gubends, &lo, &hi, &f, &l, pm->workcounter);
    c->lb[n + g] = lo;
    c->ub[n + g] = hi;
  }
  prepcharge(pm, 2.0 * ngub);
  for (int j = 0; j < c->ncolsall; j++) c->lb0[j] = c->lb[j], c->ub0[j] = c->ub[j];
  // Linear rows in probing order, with their activities.
  double *keys = envalloc<double>(env, static_cast<size_t>(c->ncolsall) + 1);
  EnvGuard kg(env, keys);
  if (!keys) return 10001;
  for (int i = 0; i < K; i++) {
    int b = c->rowbeg[i], e = c->rowbeg[i + 1];
    sortrowentries(e - b, c->rowcol + b, c->rowval + b, c->vtype, c->lb, c->ub, keys, pm->workcounter);
    int p = b;
    while (p < e && c->vtype[c->rowcol[p]] != 'B') p++;
    // First binary entry of the sorted row, or the row's end when it has none.
    c->rowbin[i] = p;
    rowactivities(c, i);
    prepcharge(pm, 1.0 + 4.0 * (e - b) + 9.0);
  }
  // Column-wise copy and the SOS memberships per column.
  double tw = 0;
  // Spans linear and GUB rows alike, so a GUB variable's column also lists the row that defines
  // it.
  transposematrixb32(c->ncolsall, c->nrowsall, c->rowbeg, c->rowcol, c->rowval, c->colbeg, c->colrow, c->colval,
                     &tw);
  prepcharge(pm, tw);
  if (pm->nsos > 0) {
    int32_t *include = envalloc<int32_t>(env, pm->nsos);
    EnvGuard ig(env, include);
    if (!include) return 10001;
    std::fill(include, include + pm->nsos, 1);
    int32_t *starts = nullptr, *list = nullptr;
    if (transposepattern(env, n, pm->nsos, include, pm->sosbeg, pm->sosend, pm->sosind, &starts, &list))
      return 10001;
    // Releases the arrays the context held before it takes over the new ones, which it owns from
    // here on.
    envfreearray(env, c->sosbeg);
    envfreearray(env, c->soslist);
    c->sosbeg = starts;
    c->soslist = list;
  }
  return 0;
}

}  // namespace tvk
