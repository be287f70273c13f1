// Inequality rows over binary columns that read as clauses, in the linked
// form of the working model. A row sum_P x_j - sum_N x_j <= |P| - 1 says
// that at least one of the literals x_j = 0 (j in P) or x_j = 1 (j in N)
// holds. Among such rows a clause that contains every literal of another
// is implied by it and removed (subsumption), and a clause that contains
// the complement of one literal l of another together with all its other
// literals loses that complement (self-subsuming resolution): one entry
// fewer and, for a +1 entry, a side lower by one. An empty resolvent proves
// the model infeasible.
//
// Literal codes: for column j, j stands for x_j = 1 (a -1 entry) and
// j + n for x_j = 0 (a +1 entry); the complement of a code is the other.
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "lp/lp.h"
#include "mip/mipbuf.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int MAXLEN = 499;          // longer rows are not taken as clauses
constexpr int64_t LONGLIST = 5000;   // occurrence lists this long are not walked
constexpr double COEFTOL = 1e-10;

double workof(const PresolveModel *pm) { return pm->workcounter ? pm->workcounter->work : 0.0; }

// Two words per clause: bit (code mod 64) and bit (code mod 63) of every
// literal. A clause can contain another only when it has all its bits.
struct Signature {
  uint64_t a = 0, b = 0;
  void add(int code) {
    a |= uint64_t{1} << (code % 64);
    b |= uint64_t{1} << (code % 63);
  }
  bool within(const Signature &o) const { return (a & ~o.a) == 0 && (b & ~o.b) == 0; }
};

// Row r as a clause: its live entry count when every live entry is a
// binary column with coefficient +1 or -1 and the side is the number of +1
// entries less one, else 0. *examined counts the entries looked at.
int clauselength(const PresolveModel *pm, int r, int64_t *examined) {
  if (pm->sense[r] != '<' || pm->rowcnt[r] < 2 || pm->rowcnt[r] > MAXLEN) return 0;
  int k = 0, plus = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    ++*examined;
    if (pm->coltype[z->col] != 'B') return 0;
    if (std::fabs(z->value - 1.0) <= COEFTOL) plus++;
    else if (std::fabs(z->value + 1.0) > COEFTOL) return 0;
    k++;
  }
  return std::fabs(pm->rhs[r] - plus + 1.0) <= COEFTOL ? k : 0;
}

struct Covers {
  PresolveModel *pm;
  Env *env;
  WorkTimer *timer;
  int n = 0;         // columns; codes run over 0 .. 2n - 1
  int nc = 0;        // clauses
  int64_t nlit = 0;  // literals of all clauses at build
  MipBuf<int32_t> clauseof;  // per row: its clause, -1 for other rows
  MipBuf<int32_t> row;       // per clause: its row
  MipBuf<int64_t> beg;       // per clause + 1: start of its codes in lit
  MipBuf<int32_t> len;       // per clause: live codes, 0 once removed
  MipBuf<int32_t> lit;       // the codes, ascending within each clause
  MipBuf<int64_t> occbeg;    // per code + 1: start of its clauses in occ
  MipBuf<int32_t> occ;
  MipBuf<Signature> sig;
  MipBuf<int32_t> order;
  MipBuf<int32_t> colmark;   // per column, all zero between uses
  int32_t copy[MAXLEN];      // the clause with one literal complemented
  int64_t successes = 0;

  Covers(PresolveModel *p, Env *e, WorkTimer *t)
      : pm(p), env(e), timer(t), clauseof(e), row(e), beg(e), len(e), lit(e), occbeg(e), occ(e), sig(e), order(e),
        colmark(e) {}

  int comp(int c) const { return c < n ? c + n : c - n; }
  int colof(int c) const { return c < n ? c : c - n; }
  int64_t occcount(int c) const { return occbeg[c + 1] - occbeg[c]; }
  const int32_t *lits(int k) const { return lit.p + beg[k]; }

  // Finds the clause rows; false when memory runs out.
  bool findclauses() {
    const int m = pm->nrows;
    if (!clauseof.alloc(m, -1)) return false;
    int64_t examined = 0;
    for (int r = 0; r < m; r++) {
      int k = clauselength(pm, r, &examined);
      if (k == 0) continue;
      clauseof[r] = nc++;
      nlit += k;
    }
    prepchargeraw(pm, 3.0 * static_cast<double>(examined) + m);
    return true;
  }

  // The clauses with their codes sorted, the occurrence lists and the
  // signatures; false when memory runs out.
  bool build() {
    const int m = pm->nrows, ncode = 2 * n;
    MipBuf<int64_t> rawbeg(env);
    MipBuf<int32_t> rawlen(env), raw(env), count(env);
    if (!rawbeg.alloc(nc + 1, 0) || !rawlen.alloc(nc, 0) || !raw.alloc(nlit, 0) || !row.alloc(nc, 0) ||
        !beg.alloc(nc + 1, 0) || !len.alloc(nc, 0) || !lit.alloc(nlit, 0) || !occbeg.alloc(ncode + 1, 0) ||
        !occ.alloc(nlit, 0) || !count.alloc(ncode > nc ? ncode : nc, 0) || !sig.alloc(nc, Signature{}) ||
        !order.alloc(nc, 0) || !colmark.alloc(n, 0))
      return false;
    int64_t at = 0;
    for (int r = 0; r < m; r++) {
      int k = clauseof[r];
      if (k < 0) continue;
      row[k] = r;
      rawbeg[k] = at;
      for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0) raw[at++] = z->value > 0 ? z->col + n : z->col;
      rawlen[k] = len[k] = static_cast<int32_t>(at - rawbeg[k]);
    }
    rawbeg[nc] = at;
    // Clauses per code, then back: the codes of each clause come out in
    // ascending order.
    transposematrix(ncode, nc, rawbeg.p, rawlen.p, raw.p, nullptr, occbeg.p, count.p, occ.p, nullptr, 0, nullptr);
    transposematrix(nc, ncode, occbeg.p, nullptr, occ.p, nullptr, beg.p, count.p, lit.p, nullptr, 0, nullptr);
    prepchargeraw(pm, 3.0 * nc + m + 4.0 * static_cast<double>(nlit));
    for (int k = 0; k < nc; k++) resign(k);
    return true;
  }

  void resign(int k) {
    Signature s;
    for (int t = 0; t < len[k]; t++) s.add(lits(k)[t]);
    sig[k] = s;
    prepchargeraw(pm, len[k]);
  }

  // Clauses whose rarest literal is rare and which are short come first.
  bool sortclauses() {
    MipBuf<double> key(env);
    if (!key.alloc(nc, 0.0)) return false;
    for (int k = 0; k < nc; k++) {
      int64_t fewest = INT64_MAX;
      for (int t = 0; t < len[k]; t++)
        if (occcount(lits(k)[t]) < fewest) fewest = occcount(lits(k)[t]);
      key[k] = static_cast<double>(fewest) * len[k];
      order[k] = k;
    }
    sortdblint(nc, key.p, order.p);
    prepchargeraw(pm, 7.0 * nc);
    return true;
  }

  // D holds every code of the sorted list c of length cl.
  bool contains(int D, const int32_t *c, int cl) {
    const int32_t *d = lits(D);
    int dl = len[D], j = 0;
    int64_t steps = 0;
    bool all = true;
    for (int i = 0; i < cl && all; i++) {
      while (j < dl && d[j] < c[i]) j++, steps++;
      all = j < dl && d[j] == c[i];
      steps++;
    }
    prepchargeraw(pm, 2.0 * static_cast<double>(steps));
    return all;
  }

  // Deletes code x from clause D.
  void dropcode(int D, int x) {
    int32_t *d = lit.p + beg[D];
    int k = 0;
    for (int t = 0; t < len[D]; t++)
      if (d[t] != x) d[k++] = d[t];
    prepchargeraw(pm, 2.0 * len[D]);
    len[D] = k;
    resign(D);
  }

  // Walks the clauses of code list's occurrences against the sorted codes
  // c (cl of them, signature s) of clause C. With drop < 0 a clause that
  // contains them all is removed; else code drop is deleted from it.
  // Returns 3 when a clause became empty.
  int walk(int C, int list, const int32_t *c, int cl, const Signature &s, int drop) {
    int64_t b = occbeg[list], e = occbeg[list + 1];
    if (e - b >= LONGLIST) return 0;
    prepchargeraw(pm, 10.0 * static_cast<double>(e - b));
    for (int64_t p = b; p < e; p++) {
      int D = occ[p];
      if (D == C || len[D] < cl || !s.within(sig[D]) || !contains(D, c, cl)) continue;
      successes++;
      if (drop < 0) {
        len[D] = 0;
        continue;
      }
      dropcode(D, drop);
      if (len[D] == 0) {
        pm->verdict[0] = row[D];
        pm->verdict[1] = colof(drop);
        pm->verdict[2] = row[C];
        return 3;
      }
    }
    return 0;
  }

  // Subsumption by C, then one resolution step per literal of C.
  int process(int C) {
    const int32_t *c = lits(C);
    int cl = len[C];
    int E = -1, F = -1;  // the literals with the fewest and second fewest occurrences
    for (int t = 0; t < cl; t++) {
      int x = c[t];
      if (E < 0 || occcount(x) < occcount(E)) {
        F = E;
        E = x;
      } else if (F < 0 || occcount(x) < occcount(F)) {
        F = x;
      }
    }
    if (int rc = walk(C, E, c, cl, sig[C], -1)) return rc;
    for (int t = 0; t < cl; t++) {
      int l = c[t], nl = comp(l);
      // The clause with l replaced by its complement, in ascending order.
      int k = 0;
      bool placed = false;
      Signature s;
      for (int u = 0; u < cl; u++) {
        if (c[u] == l) continue;
        if (!placed && nl < c[u]) {
          copy[k++] = nl;
          placed = true;
        }
        copy[k++] = c[u];
      }
      if (!placed) copy[k++] = nl;
      for (int u = 0; u < k; u++) s.add(copy[u]);
      prepchargeraw(pm, k);
      // A clause that contains the copy is on both lists: walk the shorter.
      int other = l == E ? F : E, list = nl;
      if (other >= 0 && occcount(other) < occcount(nl)) list = other;
      if (int rc = walk(C, list, copy, k, s, nl)) return rc;
    }
    return 0;
  }

  // Removed clauses lose their rows; shortened ones lose the entries of
  // their deleted literals.
  void apply() {
    for (int r = 0; r < pm->nrows; r++) {
      int k = clauseof[r];
      if (k < 0) continue;
      if (len[k] == 0) {
        preppushrowcols(pm->stacks, pm, r);
        for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
          if (z->col >= 0) {
            pm->colcnt[z->col]--;
            z->col = -1;
          }
        pm->rowcnt[r] = -2;
        pm->nrowsdel++;
        continue;
      }
      if (len[k] == pm->rowcnt[r]) continue;
      for (int t = 0; t < len[k]; t++) colmark[colof(lits(k)[t])] = 1;
      for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
        int j = z->col;
        if (j < 0 || colmark[j]) continue;
        preppushcol(pm->stacks, j);
        if (z->value > 0) pm->rhs[r] -= 1.0;
        z->value = 0.0;
        z->col = -1;
        pm->rowcnt[r]--;
        pm->colcnt[j]--;
      }
      for (int t = 0; t < len[k]; t++) colmark[colof(lits(k)[t])] = 0;
      pm->ncoefmod++;
      preppushrow(pm->stacks, r);
      prepcomputeactivity(pm, env, 1, &r);
    }
  }

  int run() {
    if (!pm->coltype || 2.0 * pm->ncols + 1 > 2e9) return 0;
    n = pm->ncols;
    const double start = workof(pm);
    if (!findclauses()) return OOM;
    if (nc < 2) return 0;
    if (!build() || !sortclauses()) return OOM;
    const double limit = std::fmin(1000.0 * static_cast<double>(pm->nnz) + 1e6, pm->worklimit / 5.0);
    for (int t = 0; t < nc; t++) {
      int C = order[t];
      if (len[C] == 0) continue;
      double spent = workof(pm) - start;
      if ((timer && worktimerbudgetspent(timer, pm->workcounter)) || spent > limit ||
          (successes == 0 && 10.0 * spent > limit))
        break;
      if (int rc = process(C)) return rc;
    }
    apply();
    return 0;
  }
};

}  // namespace

int prepcovers(PresolveModel *pm, Env *env, WorkTimer *timer) {
  Covers covers(pm, env, timer);
  return covers.run();
}

}  // namespace tvk
