// The parity reduction. A family of clauses over three or four binaries
// whose sides and unit coefficients are exactly those that cut off the
// wrong-parity points (t - x - y <= 0, x - y - t <= 0, y - x - t <= 0 and
// x + y + t <= 2 for t = x XOR y) says nothing but "t is the parity of the
// others". When t costs nothing and appears in no other row, the family and
// t go: any values of the others extend by the parity. When t appears in
// other rows all with one sign s, those rows only ever want t moved the
// other way, so the clauses that bound t from that side can go; postsolve
// moves t back where a dropped clause is violated.
#include <cmath>

#include "env/env.h"
#include "presolve/mipfinish.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"

namespace tvk {

namespace {

constexpr double TOL = 1e-13;

bool near(double a, double b) { return std::fabs(a - b) <= TOL; }
bool unit(double a) { return near(a, 1.0) || near(a, -1.0); }

// Kind A: side 2, clauses of even parity; kind B: side -1, odd parity.
enum Kind { NONE, KIND_A, KIND_B };

struct Start {
  Kind kind = NONE;
  int m = 0;          // members
  int32_t mem[4];
  int positives = 0;
  int t = -1;         // position of the candidate in mem
};

// The members of starting row r0 and the candidate t; false when r0 does
// not start a family.
bool readstart(PresolveModel *pm, int r0, Start *s) {
  if (pm->sense[r0] != '<' || (pm->rowcnt[r0] != 3 && pm->rowcnt[r0] != 4)) return false;
  if (near(pm->rhs[r0], 2.0)) s->kind = KIND_A;
  else if (near(pm->rhs[r0], -1.0)) s->kind = KIND_B;
  else return false;
  int walked = 0, other = -1;
  bool ok = true;
  for (PresolveNz *z = pm->rowhead[r0]; z && ok; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    int j = z->col;
    if (pm->coltype[j] != 'B') {
      ok = other < 0 && near(pm->lb[j], 0.0) && near(pm->ub[j], 1.0) && s->m < 4;
      other = s->m;
    }
    ok = ok && s->m < 4 && (s->kind == KIND_A ? unit(z->value) : near(z->value, -1.0));
    if (!ok) break;
    s->positives += z->value > 0;
    s->mem[s->m++] = j;
  }
  prepcharge(pm, 6.0 * walked);
  if (!ok) return false;
  // The non-binary member when it can move, else the member in the fewest
  // rows, a later one with as few taking over when it costs nothing.
  int t = -1;
  if (other >= 0 && pm->ub[s->mem[other]] - pm->lb[s->mem[other]] >= 0.5) {
    t = other;
  } else {
    for (int i = 0; i < s->m; i++) {
      int j = s->mem[i];
      if (pm->ub[j] - pm->lb[j] < 0.5) continue;
      if (t < 0 || pm->colcnt[j] < pm->colcnt[s->mem[t]] ||
          (pm->colcnt[j] == pm->colcnt[s->mem[t]] && pm->obj[j] == 0.0))
        t = i;
    }
  }
  if (t < 0) return false;
  int tc = s->mem[t];
  if (pm->colcnt[tc] <= 1 || pm->obj[tc] != 0.0 || pm->colflags[tc] != 0) return false;
  if (s->kind == KIND_A && s->m == 4 && s->positives != 3) return false;
  s->t = t;
  return true;
}

// Whether row p is another clause of the family that r0 starts.
bool familyrow(PresolveModel *pm, int p, const Start &s) {
  if (pm->rowcnt[p] != s.m) return false;
  int walked = 0, pos = 0;
  bool ok = true;
  for (PresolveNz *z = pm->rowhead[p]; z && ok; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    bool member = false;
    for (int i = 0; i < s.m; i++) member = member || s.mem[i] == z->col;
    ok = member && unit(z->value);
    pos += z->value > 0;
  }
  prepcharge(pm, 3.0 * walked);
  if (!ok) return false;
  double side = pm->rhs[p];
  if (s.kind == KIND_A) return (near(side, 0.0) && pos == 1) || (s.m == 4 && near(side, 2.0) && pos == 3);
  return (near(side, 1.0) && pos == 2) || (s.m == 4 && near(side, 3.0) && pos == 4);
}

// Removes the k listed rows (their record is written already; the record
// counts them as removed).
void removerows(PresolveModel *pm, int k, const int32_t *rows) {
  int nodes = 0;
  for (int i = 0; i < k; i++) {
    int r = rows[i];
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      nodes++;
      pm->colcnt[z->col]--;
      z->col = -1;
    }
    pm->rowcnt[r] = -1;
  }
  prepcharge(pm, 2.0 * nodes + 3.0 * k);
}

// The coefficient of column t in row r.
double coefin(PresolveModel *pm, int r, int t) {
  int walked = 0;
  double a = 0.0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col == t) {
      a = z->value;
      break;
    }
  }
  prepcharge(pm, walked);
  return a;
}

// One starting row; 0 or a status that ends presolve.
int tryfamily(Env *env, PresolveModel *pm, int r0) {
  Start s;
  if (!readstart(pm, r0, &s)) return 0;
  int t = s.mem[s.t];
  int32_t *rows = pm->iscratch0;
  int k = 0;
  rows[k++] = r0;
  int sign = 0, walked = 0;
  bool ended = false;
  for (PresolveNz *z = pm->colhead[t]; z && !ended; z = z->nextincol) {
    walked++;
    if (z->col < 0 || z->row == r0) continue;
    int p = z->row;
    if (pm->sense[p] == '=') {
      ended = true;
    } else if (familyrow(pm, p, s)) {
      rows[k++] = p;
    } else {
      int here = z->value > 0 ? 1 : -1;
      if (sign == 0) sign = here;
      else if (sign != here) ended = true;
    }
  }
  prepcharge(pm, 7.0 * walked);
  if (ended) return 0;
  std::swap(s.mem[0], s.mem[s.t]);
  int parity = s.kind == KIND_A ? 0 : 1;
  int rc;
  if (sign == 0) {
    if ((rc = redlogxor(env, pm, parity, s.mem, s.m, rows, k, 0))) return rc;
    removerows(pm, k, rows);
    double inf = env->TORV_PAR_INFBOUND;
    for (int i = 1; i < s.m; i++) {
      int j = s.mem[i];
      if (pm->colcnt[j] != 0 || (pm->colflags[j] & ~(PCF_PRIORITY | PCF_MARKED))) continue;
      // The bound the cost prefers; 1 or 0 for a free binary.
      double v = pm->obj[j] < 0.0 ? pm->ub[j] : pm->lb[j];
      if ((rc = prepfixcol(env, pm, j, 1, v, inf))) return rc;
    }
    pm->colcnt[t] = -3;
    pm->ncolsdel++;
    int pushed = 0;
    for (int i = 1; i < s.m; i++)
      if (pm->colcnt[s.mem[i]] >= 0) {
        preppushcol(pm->stacks, s.mem[i]);
        pushed++;
      }
    prepcharge(pm, pushed);
    return 0;
  }
  // Keep the clauses in which t has the sign of its other rows.
  int kept = 0;
  for (int i = 0; i < k; i++)
    if ((coefin(pm, rows[i], t) > 0 ? 1 : -1) == sign) rows[kept++] = rows[i];
  prepcharge(pm, 3.0 * k);
  if (kept > 0) {
    if ((rc = redlogxor(env, pm, parity, s.mem, s.m, rows, kept, sign * (t + 1)))) return rc;
    removerows(pm, kept, rows);
  }
  for (int i = 0; i < s.m; i++)
    if (pm->colcnt[s.mem[i]] >= 0) preppushcol(pm->stacks, s.mem[i]);
  return 0;
}

}  // namespace

int prepxorred(PresolveModel *pm, Env *env) {
  if (!env->DualReductions || pm->nbincols < 3 || !pm->coltype || pm->compressed) return 0;
  int count = 0;
  int32_t *list = nullptr;
  prepgetrowstack(pm->stacks, &count, &list);
  for (int i = 0; i < count; i++) {
    int r0 = list[i];
    prepcharge(pm, 3.0);
    if (pm->rowcnt[r0] < 0) continue;
    if (int rc = tryfamily(env, pm, r0)) return rc;
  }
  return 0;
}

}  // namespace tvk
