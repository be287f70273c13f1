// SOS constraints rewritten as binary or integer columns with linear rows,
// so that the MIP search handles them by branching on ordinary variables.
// Per SOS an encoding is chosen from the big-M limits, the encoding
// parameters, the member bounds and a size budget; reformulated SOS are
// removed, the others stay. The new columns and rows have no counterpart
// in the original model: they drop out when solutions are mapped back, so
// nothing is recorded for postsolve.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"

namespace tvk {

// Limits on the largest member bound up to which an SOS is reformulated. A negative parameter
// means automatic and gives 1000; any other value is taken as it is, so 0 rules the type out. A
// null pointer skips that output.
void getsosbigm(Env *env, double *sos1limit, double *sos1second, double *sos2limit) {
  double p1 = env->PreSOS1BigM, p2 = env->PreSOS2BigM;
  if (sos1limit) *sos1limit = p1 < 0 ? 1000.0 : p1;
  // Under a non-zero NumericFocus the automatic case passes the negative parameter on. No bound
  // magnitude is below it, so the wider limit then never applies.
  if (sos1second) *sos1second = p1 < 0 ? (env->NumericFocus != 0 ? p1 : 1e6) : p1;
  if (sos2limit) *sos2limit = p2 < 0 ? 1000.0 : p2;
}

// Returns 1 when a live '=' row holds exactly the n members, each with a coefficient equal to a
// right side that is not near 0, so that the members add up to 1. For example 3x + 3y + 3z = 3
// qualifies. Walks the linked lists, so it needs the linked form of the model.
int sosequalityrow(PresolveModel *pm, int n, const int32_t *members, WorkCounter *counter) {
  if (n <= 0) return 0;
  int best = members[0];
  // The row must contain every member, so scanning the member with the fewest entries is enough.
  for (int k = 1; k < n; k++)
    if (pm->colcnt[members[k]] < pm->colcnt[best]) best = members[k];
  int32_t *mark = pm->marks;
  // The marks must not be 1 for other columns on entry; they are set back to 0 below so that the
  // next call can rely on that.
  for (int k = 0; k < n; k++) mark[members[k]] = 1;
  int found = 0;
  double work = n;
  for (PresolveNz *z = pm->colhead[best]; z && !found; z = z->nextincol) {
    if (z->col < 0) continue;
    int r = z->row;
    work += 1;
    if (pm->rowcnt[r] != n || pm->sense[r] != '=' || std::fabs(pm->rhs[r]) <= 1e-6) continue;
    bool all = true;
    int seen = 0;
    for (PresolveNz *y = pm->rowhead[r]; y && all; y = y->nextinrow) {
      if (y->col < 0) continue;
      work += 1;
      all = mark[y->col] == 1 && y->value == pm->rhs[r];
      seen++;
    }
    // The row count alone does not show which columns are in the row; the marks together with the
    // count of entries seen do.
    found = all && seen == n;
  }
  for (int k = 0; k < n; k++) mark[members[k]] = 0;
  chargecounter(counter, work * pm->workscale);
  return found;
}

namespace {

constexpr double TINY = 1e-10;

// Encoding codes per SOS; -1 leaves the SOS as it is.
enum SosCode : int32_t {
  SC_KEEP = -1,
  SC_STANDARD = 0,
  SC_INCREMENTAL = 1,
  SC_GRAY = 2,
  SC_TOGGLE = 4,
  SC_GRAYSCALED = 10,
};

// Other types than 'C' and 'B' pass when both bounds are 0 or 1, which includes a column fixed at
// either value.
inline bool isbinarylike(const PresolveModel *pm, int j) {
  if (!pm->coltype || pm->coltype[j] == 'C') return false;
  if (pm->coltype[j] == 'B') return true;
  auto zeroone = [](double v) { return v == 0.0 || v == 1.0; };
  return zeroone(pm->lb[j]) && zeroone(pm->ub[j]);
}

// Bit i of the reflected Gray code of j. Consecutive positions differ in exactly one bit:
// positions 0 to 4 give 000, 001, 011, 010, 110.
inline bool graybit(int j, int i) { return ((j ^ (j >> 1)) >> i) & 1; }

// Digits of the logarithmic codes for n >= 2 members, floor(log2(n - 1)) + 1:
// positions 0 .. 2^B - 1 cover every member (and every segment of an SOS2).
inline int digitsfor(int n) {
  // For n = 5 the loop passes 2 and 4 and stops at 8, so b = 3. The 64-bit shift keeps the power
  // from overflowing for a large n.
  int b = 1;
  while ((int64_t{1} << b) < n) b++;
  return b;
}

// Toggle count of bit i at position j: how often the bit flipped from
// position 0 up to j.
inline int toggles(int j, int i) {
  int t = 0;
  // Bit 0 reads 0, 1, 1, 0, 0 over positions 0 to 4, so its toggle counts are 0, 1, 1, 2, 2.
  for (int p = 1; p <= j; p++) t += graybit(p, i) != graybit(p - 1, i);
  return t;
}

// A bound at zero needs no row, since the column bound itself already holds on that side. The
// builders use the same test, and the two must agree or the row count from encodingsize is wrong.
inline int boundrows(const PresolveModel *pm, int j) {
  return (std::fabs(pm->ub[j]) > TINY) + (std::fabs(pm->lb[j]) > TINY);
}

struct MemberScan {
  // X is the largest bound magnitude, or the reciprocal of a tiny bound if that is larger. Z says
  // that every member has a zero lower bound and no negative upper bound, which the logarithmic
  // codes need.
  double X = 0.0;
  bool Z = true;
  bool smallbound = false;  // a bound in (1e-10, 1e-5]
  int m = 0;                // SOS1 members that are not binaries
};

MemberScan scanmembers(const PresolveModel *pm, int n, const int32_t *mem) {
  MemberScan s;
  for (int k = 0; k < n; k++) {
    int j = mem[k];
    for (double b : {pm->lb[j], pm->ub[j]}) {
      double a = std::fabs(b);
      s.X = std::max(s.X, a);
      if (a > TINY && a <= 1e-5) {
        // Gray rows divide by the upper bound, so a tiny bound is as bad as a huge one: 1e-6
        // counts as 1e6 and usually fails the limit.
        s.X = std::max(s.X, 1.0 / a);
        s.smallbound = true;
      }
    }
    if (std::fabs(pm->lb[j]) > TINY || pm->ub[j] < -TINY) s.Z = false;
    if (!isbinarylike(pm, j)) s.m++;
  }
  // Two members gain nothing from a logarithmic code; clearing Z sends them to the other forms.
  if (n <= 2) s.Z = false;
  return s;
}

// d and l are the first and second SOS1 limits and c is the SOS2 limit, as getsosbigm fills them.
// A negative enc1 or enc2 leaves the choice of the encoding to the planner.
struct Limits {
  double d, l, c;
  int enc1, enc2;
  int vub;
};

int plansos1(PresolveModel *pm, const Limits &lim, int n, const int32_t *mem, WorkCounter *counter) {
  MemberScan s = scanmembers(pm, n, mem);
  // Only bounds that are all zero within TINY get here, because a tiny non-zero bound has already
  // raised X to at least 1e5.
  if (s.X < 1e-6) return SC_KEEP;
  // The wider limit l is open only to a pair with one non-binary member, which costs a single new
  // binary in the standard form.
  bool eligible = s.X <= lim.d || (n == 2 && s.m == 1 && !s.smallbound && lim.vub >= 2 && s.X <= lim.l);
  if (!eligible) return SC_KEEP;
  bool e = sosequalityrow(pm, n, mem, counter) != 0;
  if (lim.enc1 < 0) {
    if (s.Z && ((e && n > 2) || n > 4)) {
      // The toggle code relies on members that add up to 1, hence the test of e. With such a row,
      // 3 or 4 members take Gray and 5 to 1025 take toggle; without it, 5 to 512 take Gray. Longer
      // ones become a plain cardinality row if all members are binaries, and otherwise stay.
      if (n <= (e ? 1025 : 512)) return e && n > 4 ? SC_TOGGLE : SC_GRAY;
      return s.m == 0 ? SC_STANDARD : SC_KEEP;
    }
    return SC_STANDARD;
  }
  if (lim.enc1 == 0) return SC_STANDARD;
  if (lim.enc1 == 1) return SC_INCREMENTAL;
  bool ok = lim.enc1 == 2 ? s.Z : s.Z && e;
  if (ok) return lim.enc1 == 2 ? SC_GRAY : SC_TOGGLE;
  // A requested logarithmic code that does not apply falls back to the standard form for a pair; a
  // longer SOS stays.
  return n == 2 ? SC_STANDARD : SC_KEEP;
}

int plansos2(PresolveModel *pm, const Limits &lim, int n, const int32_t *mem, WorkCounter *counter) {
  MemberScan s = scanmembers(pm, n, mem);
  if (s.X < 1e-6 || s.X > lim.c) return SC_KEEP;
  bool e = sosequalityrow(pm, n, mem, counter) != 0;
  if (lim.enc2 < 0) {
    // Without the equality row neither the toggle nor the unscaled Gray rows would be valid, so
    // the automatic choice is incremental.
    if (!e) return SC_INCREMENTAL;
    if (s.Z && n > 4) {
      if (n > 1025) return SC_KEEP;
      if (n > 8) return SC_TOGGLE;
      // Two neighbours can be non-zero together, so the limit must cover twice the largest bound:
      // with c = 1000, X may be at most 500.
      return lim.c >= 2 * s.X ? SC_GRAY : SC_INCREMENTAL;
    }
    return SC_INCREMENTAL;
  }
  if (lim.enc2 == 0) return SC_STANDARD;
  if (lim.enc2 == 1) return SC_INCREMENTAL;
  if (lim.enc2 == 2) return s.Z && lim.c >= 2 * s.X ? (e ? SC_GRAY : SC_GRAYSCALED) : SC_KEEP;
  return s.Z && e ? SC_TOGGLE : SC_KEEP;
}

// New columns and rows of one SOS under its code.
void encodingsize(const PresolveModel *pm, int type, int code, int n, const int32_t *mem, int64_t *cols, int64_t *rows) {
  // These counts must match what the builders create, since Builder::grow reserves exactly this
  // many. An SOS2 of 5 members in [0, 10] takes 4 columns and 5 + 3 = 8 rows incrementally, but 3
  // columns and 6 rows in Gray form.
  int64_t c = 0, r = 0;
  int b = digitsfor(n);
  if (code == SC_GRAY || code == SC_GRAYSCALED) c = b, r = 2 * b;
  else if (code == SC_TOGGLE) c = b, r = type == 1 ? b : 2 * b;
  else {
    for (int k = 0; k < n; k++) {
      // A binary member goes straight into the cardinality row and needs neither an indicator nor
      // bound rows.
      if (type == 1 && code == SC_STANDARD && isbinarylike(pm, mem[k])) continue;
      r += boundrows(pm, mem[k]);
      if (type == 1) c++;
    }
    if (type == 2) c = n - 1;
    if (code == SC_STANDARD) r += 1;
    else r += c - 1;  // ordering rows
  }
  *cols = c;
  *rows = r;
}

// Writes rows and columns into the working model: the rows and columns of
// one SOS are grown first, then filled.
struct Builder {
  Env *env;
  PresolveModel *pm;
  // Number of rows before the first SOS was built; the rows from here on still need their
  // activities.
  int firstrow;
  int nextcol = 0, nextrow = 0;
  double written = 0.0;

  int grow(int64_t cols, int64_t rows) {
    // The old counts are read before growing, because they are the indices of the first new column
    // and row. newcol and newrow then hand these out in sequence, so grow must come first for each
    // SOS.
    nextcol = pm->ncols;
    nextrow = pm->nrows;
    if (int rc = prepgrowcols(env, pm, static_cast<int>(cols))) return rc;
    return prepgrowrows(env, pm, static_cast<int>(rows));
  }
  int newcol(char type, double ub) {
    int j = nextcol++;
    pm->lb[j] = 0.0;
    pm->ub[j] = ub;
    pm->obj[j] = 0.0;
    if (pm->coltype) {
      pm->coltype[j] = type;
      pm->nintcols++;
      if (type == 'B') pm->nbincols++;
    }
    return j;
  }
  int newrow(char sense, double rhs) {
    int r = nextrow++;
    pm->sense[r] = sense;
    pm->rhs[r] = rhs;
    return r;
  }
  int add(int r, int j, double v) {
    // The toggle codes pass zero weights, for example for position 0; these must not become stored
    // entries.
    if (v == 0.0) return 0;
    written += 1;
    return prepaddnz(env, pm, r, j, nullptr, v);
  }
};

#define TRY(x)                 \
  do {                         \
    if (int rc_ = (x)) return rc_; \
  } while (0)

// Each non-binary member x gets a binary z with l z <= x <= u z, and the cardinality row lets at
// most one indicator be 1. For x in [-2, 5] the rows are x - 5z <= 0 and -x - 2z <= 0, so z = 0
// forces x = 0.
int buildsos1standard(Builder &b, int n, const int32_t *mem) {
  PresolveModel *pm = b.pm;
  int card = b.newrow('<', 1.0);
  for (int k = 0; k < n; k++) {
    int x = mem[k];
    if (isbinarylike(pm, x)) {
      TRY(b.add(card, x, 1.0));
      continue;
    }
    double l = pm->lb[x], u = pm->ub[x];
    int z = b.newcol('B', 1.0);
    TRY(b.add(card, z, 1.0));
    if (std::fabs(u) > TINY) {
      int r = b.newrow('<', 0.0);
      TRY(b.add(r, x, 1.0));
      TRY(b.add(r, z, -u));
    }
    if (std::fabs(l) > TINY) {
      int r = b.newrow('<', 0.0);
      TRY(b.add(r, x, -1.0));
      TRY(b.add(r, z, l));
    }
  }
  return 0;
}

// Ordering rows z_k >= z_(k+1) over the q binaries from first on.
int orderrows(Builder &b, int first, int q) {
  for (int k = 0; k + 1 < q; k++) {
    int r = b.newrow('<', 0.0);
    TRY(b.add(r, first + k, -1.0));
    TRY(b.add(r, first + k + 1, 1.0));
  }
  return 0;
}

// One bound row of an incremental encoding: s x + v (z_a - z_c) <= 0 with
// z_a = 1 when a < 0 (its term moves to the side) and z_c left out when
// c is beyond the binaries.
int incrementalrow(Builder &b, int x, double s, double v, int za, int zc) {
  // The first member with u = 5 comes with v = -5 and za = -1, which gives x + 5 z_c <= 5.
  int r = b.newrow('<', za < 0 ? -v : 0.0);
  TRY(b.add(r, x, s));
  if (za >= 0) TRY(b.add(r, za, v));
  if (zc >= 0) TRY(b.add(r, zc, -v));
  return 0;
}

// The binaries fall from 1 to 0 at most once, and the member at the drop may be non-zero. With
// three members, z = (1, 0, 0) gives differences 0, 1, 0 and frees the second member; z = (1, 1,
// 1) holds all at zero.
int buildsos1incremental(Builder &b, int n, const int32_t *mem) {
  PresolveModel *pm = b.pm;
  int z0 = b.nextcol;
  for (int k = 0; k < n; k++) b.newcol('B', 1.0);
  for (int k = 0; k < n; k++) {
    int x = mem[k];
    double l = pm->lb[x], u = pm->ub[x];
    int za = k == 0 ? -1 : z0 + k - 1, zc = z0 + k;
    // x_k <= u_k (z_(k-1) - z_k), z_(-1) = 1; x_k >= l_k (z_(k-1) - z_k).
    if (std::fabs(u) > TINY) TRY(incrementalrow(b, x, 1.0, -u, za, zc));
    if (std::fabs(l) > TINY) TRY(incrementalrow(b, x, -1.0, l, za, zc));
  }
  return orderrows(b, z0, n);
}

// Per digit, the members whose code bit is 1 are bounded by M b and the others by M (1 - b). Two
// different positions differ in some digit, so one of the two members is forced to zero. Needs
// zero lower bounds, which plansos1 checks through Z.
int buildsos1gray(Builder &b, double d, int n, const int32_t *mem) {
  PresolveModel *pm = b.pm;
  double umax = 0.0;
  for (int k = 0; k < n; k++) umax = std::max(umax, pm->ub[mem[k]]);
  // Scaling by M / ub makes each member contribute at most M at its upper bound. With M = 10,
  // bounds of 10 and 5 give coefficients 1 and 2.
  double M = std::max(1.0, std::min(d, umax));
  int B = digitsfor(n);
  for (int i = 0; i < B; i++) {
    int bi = b.newcol('B', 1.0);
    int one = b.newrow('<', 0.0), zero = b.newrow('<', M);
    TRY(b.add(one, bi, -M));
    TRY(b.add(zero, bi, M));
    for (int k = 0; k < n; k++) {
      int x = mem[k];
      // Such a member is zero anyway, and dividing by its bound would blow up the coefficient.
      if (pm->ub[x] <= TINY) continue;
      TRY(b.add(graybit(k, i) ? one : zero, x, M / pm->ub[x]));
    }
  }
  return 0;
}

// The digit columns are bounded by the toggle count of the last member: the
// members add up to 1, so no larger value can be met.
int buildsos1toggle(Builder &b, int n, const int32_t *mem) {
  int B = digitsfor(n);
  for (int i = 0; i < B; i++) {
    // The column equals the sum of toggle count times member. When one member is 1 and the rest
    // are 0, that is the member's own count and thus an integer.
    int w = b.newcol('I', toggles(n - 1, i));
    int r = b.newrow('=', 0.0);
    TRY(b.add(r, w, 1.0));
    int t = 0;
    for (int k = 0; k < n; k++) {
      if (k > 0) t += graybit(k, i) != graybit(k - 1, i);
      TRY(b.add(r, mem[k], -static_cast<double>(t)));
    }
  }
  return 0;
}

// Binary z_k stands for the neighbours k and k + 1, and at most one is chosen. A member is bounded
// by the sum of the binaries on its two sides; the first and the last member have only one.
int buildsos2standard(Builder &b, int n, const int32_t *mem) {
  PresolveModel *pm = b.pm;
  int z0 = b.nextcol;
  for (int k = 0; k + 1 < n; k++) b.newcol('B', 1.0);
  int card = b.newrow('<', 1.0);
  for (int k = 0; k + 1 < n; k++) TRY(b.add(card, z0 + k, 1.0));
  for (int k = 0; k < n; k++) {
    int x = mem[k];
    for (int side = 0; side < 2; side++) {
      double v = side == 0 ? pm->ub[x] : pm->lb[x];
      if (std::fabs(v) <= TINY) continue;
      double s = side == 0 ? 1.0 : -1.0;
      int r = b.newrow('<', 0.0);
      TRY(b.add(r, x, s));
      if (k > 0) TRY(b.add(r, z0 + k - 1, -s * v));
      if (k + 1 < n) TRY(b.add(r, z0 + k, -s * v));
    }
  }
  return 0;
}

// Falling binaries as for SOS1, but the difference spans two steps, so two neighbours are free.
// With four members, z = (1, 0, 0) gives 0, 1, 1, 0: the second and third may be non-zero.
int buildsos2incremental(Builder &b, int n, const int32_t *mem) {
  PresolveModel *pm = b.pm;
  int z0 = b.nextcol;
  for (int k = 0; k + 1 < n; k++) b.newcol('B', 1.0);
  for (int k = 0; k < n; k++) {
    int x = mem[k];
    double l = pm->lb[x], u = pm->ub[x];
    // x_k <= u_k (z_(k-2) - z_k) with z_(-2) = z_(-1) = 1 and no z_(n-1).
    int za = k < 2 ? -1 : z0 + k - 2, zc = k + 1 < n ? z0 + k : -1;
    if (std::fabs(u) > TINY) TRY(incrementalrow(b, x, 1.0, -u, za, zc));
    if (std::fabs(l) > TINY) TRY(incrementalrow(b, x, -1.0, l, za, zc));
  }
  return orderrows(b, z0, n - 1);
}

// A member touches the codes of positions k - 1 and k. It enters a digit's row only if both codes
// agree in that digit; where the digit flips, the member may be non-zero under either value. For 5
// members, digit 0 puts the third in the one row, the first and fifth in the zero row, and leaves
// out the second and fourth.
int buildsos2gray(Builder &b, bool scaled, double c, int n, const int32_t *mem) {
  PresolveModel *pm = b.pm;
  // Unscaled rows with right side 1 hold because plansos2 picks this form only when the members
  // add up to 1.
  double a = 1.0;
  if (scaled) {
    double umax = 0.0;
    for (int k = 0; k < n; k++) umax = std::max(umax, 2.0 * pm->ub[mem[k]]);
    a = std::max(1.0, std::min(c, umax));
  }
  int B = digitsfor(n);
  for (int i = 0; i < B; i++) {
    int bi = b.newcol('B', 1.0);
    int one = b.newrow('<', 0.0), zero = b.newrow('<', a);
    TRY(b.add(one, bi, -a));
    TRY(b.add(zero, bi, a));
    for (int k = 0; k < n; k++) {
      int x = mem[k];
      if (scaled && pm->ub[x] <= TINY) continue;
      // The factor 2 leaves room for two neighbours at their upper bounds: with both at 10, a = 20
      // and the coefficients are 1, so the sum 20 just fits.
      double coef = scaled ? a / (2.0 * pm->ub[x]) : 1.0;
      bool cur = graybit(k, i), prev = k > 0 ? graybit(k - 1, i) : cur;
      if (cur && prev) TRY(b.add(one, x, coef));
      else if (!cur && !prev) TRY(b.add(zero, x, coef));
    }
  }
  return 0;
}

// Per digit, w lies between the members weighted with the toggle counts of position k - 1 and
// those weighted with position k. If only neighbours k and k + 1 are non-zero and add up to 1, the
// count at position k satisfies both rows.
int buildsos2toggle(Builder &b, int n, const int32_t *mem) {
  int B = digitsfor(n);
  for (int i = 0; i < B; i++) {
    int w = b.newcol('I', toggles(n - 1, i));
    int lo = b.newrow('<', 0.0), hi = b.newrow('<', 0.0);
    TRY(b.add(lo, w, -1.0));
    TRY(b.add(hi, w, 1.0));
    int t = 0, tprev = 0;
    for (int k = 0; k < n; k++) {
      tprev = t;
      if (k > 0) t += graybit(k, i) != graybit(k - 1, i);
      if (k > 0) TRY(b.add(lo, mem[k], static_cast<double>(tprev)));
      TRY(b.add(hi, mem[k], -static_cast<double>(t)));
    }
  }
  return 0;
}

// Sizes, grows and then fills one SOS. In both switches the default is the toggle code, as the
// planners return no other code that is not listed.
int buildone(Builder &b, const Limits &lim, int type, int code, int n, const int32_t *mem) {
  int64_t cols = 0, rows = 0;
  encodingsize(b.pm, type, code, n, mem, &cols, &rows);
  TRY(b.grow(cols, rows));
  if (type == 1) {
    switch (code) {
      case SC_STANDARD: return buildsos1standard(b, n, mem);
      case SC_INCREMENTAL: return buildsos1incremental(b, n, mem);
      case SC_GRAY: return buildsos1gray(b, lim.d, n, mem);
      default: return buildsos1toggle(b, n, mem);
    }
  }
  switch (code) {
    case SC_STANDARD: return buildsos2standard(b, n, mem);
    case SC_INCREMENTAL: return buildsos2incremental(b, n, mem);
    case SC_GRAY: return buildsos2gray(b, false, lim.c, n, mem);
    case SC_GRAYSCALED: return buildsos2gray(b, true, lim.c, n, mem);
    default: return buildsos2toggle(b, n, mem);
  }
}

void removesos(PresolveModel *pm, int s) {
  // Type 0 makes the later loops skip the SOS; its member range stays in place.
  pm->sostype[s] = 0;
  pm->nsosdel++;
}

}  // namespace

// Plans a code for every SOS first, then checks the total row counts against the budget, and only
// then changes rows and columns. An SOS is removed only after its rows were built without error.
int prepsosreform(Env *env, PresolveModel *pm, int restarted, WorkCounter *counter) {
  if (env->PreSOS1BigM == 0 && env->PreSOS2BigM == 0) return 0;
  Limits lim{};
  getsosbigm(env, &lim.d, &lim.l, &lim.c);
  lim.enc1 = env->PreSOS1Encoding;
  lim.enc2 = env->PreSOS2Encoding;
  // The automatic value 2 opens the second SOS1 limit for pairs in plansos1.
  lim.vub = env->TORV_PAR_PRESOS1VUB < 0 ? 2 : env->TORV_PAR_PRESOS1VUB;
  bool autosos2 = lim.enc2 < 0 && env->PreSOS2BigM < 0;
  // Only a fully automatic SOS2 setting is held to a share of the model size: 2000 live rows allow
  // 300 new ones.
  double budget = autosos2 ? (pm->nrows - pm->nrowsdel) * 0.1 + 100.0 : 2000000000.0;
  int nsos = pm->nsos;
  if (nsos <= 0) return 0;

  int32_t *code = envalloc<int32_t>(env, static_cast<size_t>(nsos));
  if (!code) return 10001;
  EnvGuard gc(env, code);
  // Paired with prepmarksoscols at the end, which then sees only the SOS that remain. The
  // allocation comes first, so its failure returns before this step.
  prepunmarksoscols(pm, 0, nsos, counter);

  // Planning.
  double rows1 = 0.0, rows2 = 0.0, rows2incr = 0.0;
  bool logsos2 = false, nonstd2 = false;
  for (int s = 0; s < nsos; s++) {
    code[s] = SC_KEEP;
    int t = pm->sostype[s];
    if (t < 1) continue;
    int n = pm->sosend[s] - pm->sosbeg[s];
    const int32_t *mem = pm->sosind + pm->sosbeg[s];
    // One member of an SOS1, or two neighbours of an SOS2, can never violate it; an empty SOS
    // falls under this too.
    if (n <= t) {
      removesos(pm, s);
      continue;
    }
    chargecounter(counter, n * pm->workscale);
    code[s] = t == 1 ? plansos1(pm, lim, n, mem, counter) : plansos2(pm, lim, n, mem, counter);
    if (code[s] == SC_KEEP) continue;
    int64_t c = 0, r = 0;
    encodingsize(pm, t, code[s], n, mem, &c, &r);
    if (t == 1) {
      rows1 += static_cast<double>(r);
      continue;
    }
    rows2 += static_cast<double>(r);
    int64_t ri = 0;
    // Also sums what the incremental form would cost for the same SOS2, for the comparison after
    // the loop.
    encodingsize(pm, t, SC_INCREMENTAL, n, mem, &c, &ri);
    rows2incr += static_cast<double>(ri);
    if (code[s] != SC_STANDARD && code[s] != SC_INCREMENTAL) logsos2 = true;
    if (code[s] != SC_STANDARD) nonstd2 = true;
  }

  // Budget: small models prefer the incremental SOS2 form when it fits.
  if (lim.enc2 < 0 && logsos2 && rows2incr <= budget) {
    for (int s = 0; s < nsos; s++)
      if (pm->sostype[s] == 2 && (code[s] == SC_GRAY || code[s] == SC_TOGGLE || code[s] == SC_GRAYSCALED))
        code[s] = SC_INCREMENTAL;
    rows2 = rows2incr;
  }
  // A 300-row budget becomes 15000 here.
  if (nonstd2 && restarted) budget *= 50.0;
  // The decision is all or nothing per type: one row over the budget keeps every remaining SOS2.
  bool skip1 = rows1 > 2000000000.0, skip2 = rows2 > budget;

  Builder b{env, pm, pm->nrows};
  int rc = 0;
  for (int s = 0; s < nsos && rc == 0; s++) {
    int t = pm->sostype[s];
    if (t < 1 || code[s] == SC_KEEP || (t == 1 && skip1) || (t == 2 && skip2)) continue;
    int n = pm->sosend[s] - pm->sosbeg[s];
    const int32_t *mem = pm->sosind + pm->sosbeg[s];
    rc = buildone(b, lim, t, code[s], n, mem);
    if (rc) break;
    // The members have new entries, so they go back on the work stack.
    for (int k = 0; k < n; k++) preppushcol(pm->stacks, mem[k]);
    removesos(pm, s);
  }
  // Activities are computed once all entries are in place, and also after a failed build, for the
  // rows added so far.
  for (int32_t r = b.firstrow; r < pm->nrows; r++) prepcomputeactivity(pm, env, 1, &r);
  chargecounter(counter, b.written * pm->workscale);
  prepmarksoscols(pm, 0, pm->nsos, counter);
  return rc;
}

}  // namespace tvk
