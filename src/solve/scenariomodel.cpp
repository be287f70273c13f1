// The scenario model of a multi-scenario model: its build from the base
// model and the scenario sets, the solve through it, and the results it
// gives back to the base model.
//
// The build works on a copy of the base model through the public model
// calls, so that every check of those calls applies. Values are the user's
// (a '>' row reads as written, objective coefficients with the model's
// sense); a right-hand side or objective coefficient is infinite at or
// beyond +-1e100, a bound at or beyond +-1e30.
#include "solve/scenarios.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "io/io.h"
#include "lp/solrec.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/savedsols.h"
#include "mipsets/solpool.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolve.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "solve/multiobj.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Both infinities are ordinary finite doubles, so two infinite values subtract to exactly 0 and
// compare as unchanged, where IEEE infinities would give NaN.
constexpr double RHSINF = 1e100;  // right-hand sides and objective coefficients
constexpr double BNDINF = 1e30;   // bounds
constexpr double NOVALUE = 1e101;
// Values no further apart than this count as equal. The counting pass and the coefficient writers
// share the tolerance; with different ones, an entry could get a coefficient on a bound row that
// was never placed.
constexpr double CHANGETOL = 1e-10;

void charge(WorkCounter *counter, double amount) {
  if (counter) counter->work += amount;
}

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

bool rhsinf(double v) { return std::fabs(v) >= RHSINF; }

// An error of a model call on the copy, with its text, becomes the base
// model's error.
int passerror(Model *base, Model *copy, int rc) {
  if (!rc) return 0;
  char text[512];
  if (copy && copy->env != base->env && saveerrortext(copy->env, text, sizeof text))
    seterror(base->env, rc, 1, "%s", text);
  return rc;
}

// Records the text on the base model and returns the same code, so that a caller can refuse a
// value in one return statement. Text past 511 characters is cut off.
int refuse(Model *base, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int refuse(Model *base, const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  seterror(base->env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "%s", text);
  return TVK_ERROR_VALUE_OUT_OF_RANGE;
}

// One scenario's stored entries of a set, restricted to the first len
// positions.
struct Entries {
  int count = 0;
  const int *ind = nullptr;
  const double *val = nullptr;
};

// A missing set, or a scenario past the last stored row, gives an empty list and 0: the scenario
// changes nothing. Positions are not filtered here; callers skip those at or beyond their row or
// column count.
int entriesof(Env *env, ArraySet *set, int s, Entries *out) {
  *out = Entries{};
  if (!set || s >= set->nrows) return 0;
  int *ind = nullptr;
  double *val = nullptr;
  int rc = arraysetgetrow(env, set, s, &out->count, &ind, &val);
  out->ind = ind;
  out->val = val;
  return rc;
}

// What the scenario changes make of the base model: the base values the
// scenario model keeps, the change counts, and which rows and bounds get a
// switch column or a bound row.
struct Plan {
  Env *env;
  int m = 0, n = 0, K = 0;
  ArraySet *rhsset = nullptr, *lbset = nullptr, *ubset = nullptr, *objset = nullptr;
  MipBuf<double> rhs, lb, ub, obj;
  MipBuf<char> sense, vtype;
  MipBuf<int> rowcount, lbcount, ubcount;
  // Extremes of the changed values only. An untouched row or bound keeps the reversed seeds of
  // countscenchanges, so that a min or max with the base value returns the base value.
  MipBuf<double> rowmin, rowmax, lbmin, ubmax;
  MipBuf<int> rowsw, lbsw, ubsw;  // switch ordinal: column n + ordinal, definition row m + ordinal
  MipBuf<int> lbrow, ubrow;       // bound row ordinal: row m + S + ordinal
  int S = 0, B = 0;
  bool rhsmoved = false;

  explicit Plan(Env *e)
      : env(e), rhs(e), lb(e), ub(e), obj(e), sense(e), vtype(e), rowcount(e), lbcount(e), ubcount(e), rowmin(e),
        rowmax(e), lbmin(e), ubmax(e), rowsw(e), lbsw(e), ubsw(e), lbrow(e), ubrow(e) {}

  int recount(WorkCounter *counter) {
    return countscenchanges(env, m, n, rhs.p, lb.p, ub.p, vtype.p, K, rhsset, lbset, ubset, rowcount.p, lbcount.p,
                            ubcount.p, rowmin.p, rowmax.p, lbmin.p, ubmax.p, counter);
  }
};

bool isbinary(const Plan &p, int j) { return p.vtype[static_cast<size_t>(j)] == 'B'; }

int allocplan(Plan &p) {
  size_t m = static_cast<size_t>(p.m), n = static_cast<size_t>(p.n);
  bool ok = p.rhs.alloc(m, 0.0) && p.sense.alloc(m, '<') && p.rowcount.alloc(m, 0) && p.rowmin.alloc(m, 0.0) &&
            p.rowmax.alloc(m, 0.0) && p.rowsw.alloc(m, -1) && p.lb.alloc(n, 0.0) && p.ub.alloc(n, 0.0) &&
            p.obj.alloc(n, 0.0) && p.vtype.alloc(n, 'C') && p.lbcount.alloc(n, 0) && p.ubcount.alloc(n, 0) &&
            p.lbmin.alloc(n, 0.0) && p.ubmax.alloc(n, 0.0) && p.lbsw.alloc(n, -1) && p.ubsw.alloc(n, -1) &&
            p.lbrow.alloc(n, -1) && p.ubrow.alloc(n, -1);
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// The base values as the user reads them from the model (a copy of the
// base model or the base model itself).
int readbase(Model *from, Plan &p) {
  TVKmodel *h = handle(from);
  int rc = 0;
  if (p.m > 0) {
    rc = TVKgetdblattrarray(h, "RHS", 0, p.m, p.rhs.p);
    if (!rc) rc = TVKgetcharattrarray(h, "Sense", 0, p.m, p.sense.p);
  }
  if (!rc && p.n > 0) {
    rc = TVKgetdblattrarray(h, "LB", 0, p.n, p.lb.p);
    if (!rc) rc = TVKgetdblattrarray(h, "UB", 0, p.n, p.ub.p);
    if (!rc) rc = TVKgetdblattrarray(h, "Obj", 0, p.n, p.obj.p);
    if (!rc) rc = TVKgetcharattrarray(h, "VType", 0, p.n, p.vtype.p);
  }
  // Infinite bounds read back as the scenario sets store them.
  for (int j = 0; j < p.n && !rc; j++) {
    size_t c = static_cast<size_t>(j);
    // A lower bound of -1e25 becomes -1e30, so that the tests against BNDINF see it as infinite
    // and a scenario's -1e30 counts as no change.
    if (p.lb[c] <= -1e20) p.lb[c] = -BNDINF;
    if (p.ub[c] >= 1e20) p.ub[c] = BNDINF;
  }
  return rc;
}

// Scenario changes that every scenario makes move the base value to the
// loosest of them.
bool takecommonchanges(Plan &p, WorkCounter *counter) {
  bool moved = false;
  for (int i = 0; i < p.m; i++) {
    size_t r = static_cast<size_t>(i);
    if (p.rowcount[r] != p.K) continue;
    // A '<' row at 10 that two scenarios set to 6 and 8 gets the base value 8; then only the
    // scenario with 6 needs a coefficient. An equality row has no loose side and takes the largest
    // value.
    p.rhs[r] = p.sense[r] == '>' ? p.rowmin[r] : p.rowmax[r];
    moved = p.rhsmoved = true;
  }
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    if (p.lbcount[c] == p.K) {
      p.lb[c] = p.lbmin[c];
      moved = true;
    }
    if (p.ubcount[c] == p.K) {
      p.ub[c] = p.ubmax[c];
      moved = true;
    }
  }
  charge(counter, p.m + 2.0 * p.n);
  return moved;
}

// A switch column for each row and bound whose value some scenario turns
// between finite and infinite; a bound row for each bound some scenario
// changes.
void placeswitches(Plan &p, WorkCounter *counter) {
  // Ordinals are dealt out in the order in which adddefinitions and addboundrows append their
  // rows: base rows first, then columns ascending with the lower bound before the upper. Changing
  // one order alone would put coefficients on the wrong rows.
  p.S = p.B = 0;
  for (int i = 0; i < p.m; i++) {
    size_t r = static_cast<size_t>(i);
    if (p.rowcount[r] <= 0) continue;
    // The loosest changed value decides: from a finite base, one infinite scenario makes it
    // infinite; from an infinite base, it is finite only when all changes are. Equality rows never
    // flip, because rhsentry refuses infinite values on them.
    bool flips = p.sense[r] == '<'   ? (p.rhs[r] >= RHSINF) != (p.rowmax[r] >= RHSINF)
                 : p.sense[r] == '>' ? (p.rhs[r] <= -RHSINF) != (p.rowmin[r] <= -RHSINF)
                                     : false;
    if (flips) p.rowsw[r] = p.S++;
  }
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    if (p.lbcount[c] > 0 && (p.lb[c] <= -BNDINF) != (p.lbmin[c] <= -BNDINF)) p.lbsw[c] = p.S++;
    if (p.ubcount[c] > 0 && (p.ub[c] >= BNDINF) != (p.ubmax[c] >= BNDINF)) p.ubsw[c] = p.S++;
  }
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    if (p.lbcount[c] > 0) p.lbrow[c] = p.B++;
    if (p.ubcount[c] > 0) p.ubrow[c] = p.B++;
  }
  charge(counter, 5.0 * p.m + 6.0 * p.n);
}

// Steps shared by the build and the result copy: the base values with
// binary bounds clamped to [0, 1], the counts, the common changes and the
// switches.
int makeplan(Model *base, Model *from, Plan &p, WorkCounter *counter) {
  const ProblemData *pd = base->pdata;
  p.m = pd->numconstrs;
  p.n = pd->numvars;
  p.K = pd->numscen;
  p.rhsset = pd->scenrhs;
  p.lbset = pd->scenlb;
  p.ubset = pd->scenub;
  p.objset = pd->scenobj;
  int rc = allocplan(p);
  if (!rc) rc = readbase(from, p);
  if (rc) return rc;
  charge(counter, 3.0 * p.m);
  // Must precede the counting, which clamps scenario bounds of binary columns in the same way: a
  // base bound of -3 and a scenario's 0 are then both 0 and count as no change.
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    if (!isbinary(p, j)) continue;
    p.lb[c] = std::max(p.lb[c], 0.0);
    p.ub[c] = std::min(p.ub[c], 1.0);
  }
  if ((rc = p.recount(counter))) return rc;
  // Moved base values make the first counts stale. After the recount, the scenario that supplied a
  // new base value counts as unchanged there.
  if (takecommonchanges(p, counter) && (rc = p.recount(counter))) return rc;
  placeswitches(p, counter);
  return 0;
}

// ---- The build ----------------------------------------------------------------

struct Build {
  Model *base;
  Model *copy = nullptr;
  Plan &p;
  WorkCounter *counter;

  TVKmodel *h() const { return handle(copy); }
  int api(int rc) const { return passerror(base, copy, rc); }
  int update() const { return api(TVKupdatemodel(h())); }
  // Example with m = 5, n = 4, S = 2: definition rows are 5 and 6, bound rows start at 7, switches
  // are columns 4 and 5, and scenario 0 has indicator column 6. The row numbers hold until
  // replaceswitched deletes rows.
  int defrow(int ordinal) const { return p.m + ordinal; }
  int boundrow(int ordinal) const { return p.m + p.S + ordinal; }
  int indicator(int s) const { return p.n + p.S + s; }

  int addswitches();
  int adddefinitions();
  int addboundrows();
  int addindicators();
  int indicatorcolumn(int s, MipBuf<int> &ind, MipBuf<double> &val, int *nz);
  int rhsentry(int s, int r, double a, int *ind, double *val, int *nz);
  int lbentry(int s, int j, double a, int *ind, double *val, int *nz);
  int ubentry(int s, int j, double a, int *ind, double *val, int *nz);
  int addobjterms();
  int widen();
  int replaceswitched();
  int replacerow(int row, int y, char sense, double rhs);
  int addselection();
};

// The switches go directly behind the base columns, before the indicators, so that ordinal k is
// column n + k. They start without coefficients; definition rows and indicator constraints name
// them later.
int Build::addswitches() {
  if (p.S == 0) return 0;
  Env *env = base->env;
  MipBuf<double> zero(env), one(env);
  MipBuf<char> type(env);
  if (!zero.alloc(static_cast<size_t>(p.S), 0.0) || !one.alloc(static_cast<size_t>(p.S), 1.0) ||
      !type.alloc(static_cast<size_t>(p.S), 'B'))
    return TVK_ERROR_OUT_OF_MEMORY;
  int rc = api(TVKaddvars(h(), p.S, 0, nullptr, nullptr, nullptr, zero.p, zero.p, one.p, type.p, nullptr));
  return rc ? rc : update();
}

// y = 1 for a finite base value, 0 for an infinite one; the indicators
// that flip it join in step 8.
int Build::adddefinitions() {
  for (int i = 0; i < p.m; i++) {
    size_t r = static_cast<size_t>(i);
    if (p.rowsw[r] < 0) continue;
    int y = p.n + p.rowsw[r];
    double one = 1.0;
    // Once the indicators are in, a finite base reads y + z_s = 1 for a scenario with an infinite
    // value, so choosing it turns y off. An infinite base reads y - z_s = 0 for a scenario with a
    // finite value, so choosing it turns y on.
    if (int rc = api(TVKaddconstr(h(), 1, &y, &one, '=', rhsinf(p.rhs[r]) ? 0.0 : 1.0, nullptr))) return rc;
  }
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    double one = 1.0;
    if (p.lbsw[c] >= 0) {
      int y = p.n + p.lbsw[c];
      if (int rc = api(TVKaddconstr(h(), 1, &y, &one, '=', p.lb[c] <= -BNDINF ? 0.0 : 1.0, nullptr))) return rc;
    }
    if (p.ubsw[c] >= 0) {
      int y = p.n + p.ubsw[c];
      if (int rc = api(TVKaddconstr(h(), 1, &y, &one, '=', p.ub[c] >= BNDINF ? 0.0 : 1.0, nullptr))) return rc;
    }
  }
  // No update here: the definition rows stay queued, and the update at the end of addboundrows
  // applies them together with the bound rows.
  return 0;
}

// An indicator's coefficient can shift a row's right-hand side but not a column bound, so each
// changed bound is restated as a '<' row, the lower one as -x <= -l.
int Build::addboundrows() {
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    if (p.lbrow[c] >= 0) {
      double minus = -1.0;
      if (int rc = api(TVKaddconstr(h(), 1, &j, &minus, '<', -p.lb[c], nullptr))) return rc;
    }
    if (p.ubrow[c] >= 0) {
      double one = 1.0;
      if (int rc = api(TVKaddconstr(h(), 1, &j, &one, '<', p.ub[c], nullptr))) return rc;
    }
  }
  charge(counter, p.m + 8.0 * p.n);
  return update();
}

void put(int *ind, double *val, int *nz, int row, double coef) {
  ind[*nz] = row;
  val[*nz] = coef;
  (*nz)++;
}

// A right-hand side entry a of scenario s on row r: with z_s = 1 the row
// reads a, with z_s = 0 its base value. A switch flips only for a scenario
// whose value is infinite where the base value is finite, or the reverse.
int Build::rhsentry(int s, int r, double a, int *ind, double *val, int *nz) {
  size_t i = static_cast<size_t>(r);
  char sense = p.sense[i];
  double b = p.rhs[i];
  // Infinity is accepted only on the side where it frees the row: + for '<' and - for '>'. An
  // equality row accepts neither.
  if ((a >= RHSINF && sense != '<') || (a <= -RHSINF && sense != '>'))
    return refuse(base, "Cannot set rhs of %c= constraint to %cinfinity in scenario %d", sense, a > 0 ? '+' : '-', s);
  if ((b >= RHSINF && sense != '<') || (b <= -RHSINF && sense != '>'))
    return refuse(base, "Cannot set rhs of %c= constraint to %cinfinity in master model", sense, b > 0 ? '+' : '-');
  // The coefficient has to turn b into a. From 10 to 7 it is 3: row + 3 z_s <= 10 leaves row <= 7.
  // An infinite base counts as 0, the value replaceswitched gives such a row, so the coefficient
  // is -a. An infinite a needs none, since its switch turns the row off.
  if (!rhsinf(a) && std::fabs(a - b) > CHANGETOL) put(ind, val, nz, r, rhsinf(b) ? -a : -(a - b));
  if (p.rowsw[i] >= 0 && rhsinf(a) != rhsinf(b)) put(ind, val, nz, defrow(p.rowsw[i]), rhsinf(b) ? -1.0 : 1.0);
  return 0;
}

int Build::lbentry(int s, int j, double a, int *ind, double *val, int *nz) {
  size_t c = static_cast<size_t>(j);
  double l = p.lb[c];
  // This clamp has to match the one in countscenchanges, or an entry could be written for a bound
  // row that does not exist.
  if (isbinary(p, j) && a <= 0.0)
    a = 0.0;
  else if (a >= BNDINF)
    return refuse(base, "Cannot set lower bound to +infinity in scenario %d", s);
  if (l >= BNDINF) return refuse(base, "Cannot set lower bound to +infinity in master model");
  bool linf = l <= -BNDINF, ainf = a <= -BNDINF;
  // From lower bound 2 to 5 the coefficient is 3: -x + 3 z_s <= -2 gives x >= 5 once z_s = 1. The
  // bound row exists, since a difference above CHANGETOL is what made the bound count as changed.
  if (!ainf && std::fabs(a - l) > CHANGETOL) put(ind, val, nz, boundrow(p.lbrow[c]), linf ? a : a - l);
  if (p.lbsw[c] >= 0 && linf != ainf) put(ind, val, nz, defrow(p.lbsw[c]), linf ? -1.0 : 1.0);
  return 0;
}

int Build::ubentry(int s, int j, double a, int *ind, double *val, int *nz) {
  size_t c = static_cast<size_t>(j);
  double u = p.ub[c];
  if (isbinary(p, j) && a >= 1.0)
    a = 1.0;
  else if (a <= -BNDINF)
    return refuse(base, "Cannot set upper bound to -infinity in scenario %d", s);
  if (u <= -BNDINF) return refuse(base, "Cannot set upper bound to -infinity in master model");
  bool uinf = u >= BNDINF, ainf = a >= BNDINF;
  // The sign is the reverse of the lower bound's, as the row is x <= u. From 10 to 4 the
  // coefficient is 6, and x + 6 z_s <= 10 gives x <= 4.
  if (!ainf && std::fabs(a - u) > CHANGETOL) put(ind, val, nz, boundrow(p.ubrow[c]), uinf ? -a : -(a - u));
  if (p.ubsw[c] >= 0 && uinf != ainf) put(ind, val, nz, defrow(p.ubsw[c]), uinf ? -1.0 : 1.0);
  return 0;
}

// Gathers the right-hand side and bound changes of scenario s into one sparse column, so that z_s
// = 1 brings them all into force together. The definition and bound rows it refers to must already
// be in the model.
int Build::indicatorcolumn(int s, MipBuf<int> &ind, MipBuf<double> &val, int *nz) {
  Env *env = base->env;
  Entries er, el, eu;
  int rc = entriesof(env, p.rhsset, s, &er);
  if (!rc) rc = entriesof(env, p.lbset, s, &el);
  if (!rc) rc = entriesof(env, p.ubset, s, &eu);
  if (rc) return rc;
  // Each entry gives at most two coefficients.
  size_t room = 2 * static_cast<size_t>(er.count + el.count + eu.count);
  if (!ind.alloc(room, 0) || !val.alloc(room, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  *nz = 0;
  for (int k = 0; k < er.count && !rc; k++)
    if (er.ind[k] < p.m) rc = rhsentry(s, er.ind[k], er.val[k], ind.p, val.p, nz);
  for (int k = 0; k < el.count && !rc; k++)
    if (el.ind[k] < p.n) rc = lbentry(s, el.ind[k], el.val[k], ind.p, val.p, nz);
  for (int k = 0; k < eu.count && !rc; k++)
    if (eu.ind[k] < p.n) rc = ubentry(s, eu.ind[k], eu.val[k], ind.p, val.p, nz);
  charge(counter, 6.0 * (er.count + el.count + eu.count) + 9.0);
  return rc;
}

int Build::addindicators() {
  Env *env = base->env;
  for (int s = 0; s < p.K; s++) {
    MipBuf<int> ind(env);
    MipBuf<double> val(env);
    int nz = 0;
    if (int rc = indicatorcolumn(s, ind, val, &nz)) return rc;
    if (int rc = api(TVKaddvar(h(), nz, ind.p, val.p, 0.0, 0.0, 1.0, 'B', nullptr))) return rc;
  }
  return update();
}

// The terms (c_s,j - c_j) x_j z_s that give scenario s its objective.
int Build::addobjterms() {
  Env *env = base->env;
  for (int s = 0; s < p.K; s++) {
    Entries eo;
    if (int rc = entriesof(env, p.objset, s, &eo)) return rc;
    MipBuf<int> rows(env), cols(env);
    MipBuf<double> vals(env);
    if (!rows.alloc(static_cast<size_t>(eo.count), 0) || !cols.alloc(static_cast<size_t>(eo.count), 0) ||
        !vals.alloc(static_cast<size_t>(eo.count), 0.0))
      return TVK_ERROR_OUT_OF_MEMORY;
    int nq = 0;
    for (int k = 0; k < eo.count; k++) {
      int j = eo.ind[k];
      double c = eo.val[k];
      if (j >= p.n) continue;
      if (std::fabs(c) >= RHSINF)
        return refuse(base, "Cannot set objective coefficient to %cinfinity in scenario %d", c > 0 ? '+' : '-', s);
      // A base coefficient of 4 and a scenario's 7 give the term 3 x_j z_s, which with the linear
      // 4 x_j makes 7 x_j when z_s is 1 and leaves 4 x_j when it is 0.
      double d = c - p.obj[static_cast<size_t>(j)];
      if (std::fabs(d) <= CHANGETOL) continue;
      rows[static_cast<size_t>(nq)] = j;
      cols[static_cast<size_t>(nq)] = indicator(s);
      vals[static_cast<size_t>(nq)] = d;
      nq++;
    }
    charge(counter, 6.0 * eo.count + 3.0);
    if (nq > 0)
      if (int rc = api(TVKaddqpterms(h(), nq, rows.p, cols.p, vals.p))) return rc;
  }
  return update();
}

// The base columns take every value some scenario gives their bounds; the
// bound rows hold each scenario to its own. A binary column whose bounds
// leave {0, 1} becomes integer.
int Build::widen() {
  Env *env = base->env;
  int rc = 0;
  // Only the first m rows are written, which works while they still carry the base model's
  // numbers; after the deletions in replaceswitched they would not.
  if (p.rhsmoved && p.m > 0) rc = api(TVKsetdblattrarray(h(), "RHS", 0, p.m, p.rhs.p));
  if (rc || p.n == 0) return rc ? rc : update();
  MipBuf<double> lo(env), hi(env);
  MipBuf<int> ints(env);
  MipBuf<char> itype(env);
  if (!lo.alloc(static_cast<size_t>(p.n), 0.0) || !hi.alloc(static_cast<size_t>(p.n), 0.0) ||
      !ints.alloc(static_cast<size_t>(p.n), 0) || !itype.alloc(static_cast<size_t>(p.n), 'I'))
    return TVK_ERROR_OUT_OF_MEMORY;
  int ni = 0;
  for (int j = 0; j < p.n; j++) {
    size_t c = static_cast<size_t>(j);
    // Lower bound 2 with scenario values 0 and 5 gives lo = 0, and the bound row then enforces 2,
    // 0 or 5 according to the indicators. An unchanged bound keeps its base value, because lbmin
    // is still 1e30.
    lo[c] = std::min(p.lb[c], p.lbmin[c]);
    hi[c] = std::max(p.ub[c], p.ubmax[c]);
    bool unit = (lo[c] == 0.0 || lo[c] == 1.0) && (hi[c] == 0.0 || hi[c] == 1.0);
    if (isbinary(p, j) && !unit) ints[static_cast<size_t>(ni++)] = j;
  }
  charge(counter, 4.0 * p.n);
  rc = api(TVKsetdblattrarray(h(), "LB", 0, p.n, lo.p));
  if (!rc) rc = api(TVKsetdblattrarray(h(), "UB", 0, p.n, hi.p));
  if (!rc && ni > 0) rc = api(TVKsetcharattrlist(h(), "VType", ni, ints.p, itype.p));
  return rc ? rc : update();
}

// Row `row` of the copy as it now stands (base and indicator coefficients)
// becomes the indicator constraint y = 1 => row.
int Build::replacerow(int row, int y, char sense, double rhs) {
  Env *env = base->env;
  int nz = 0, beg = 0;
  int rc = api(TVKgetconstrs(h(), &nz, nullptr, nullptr, nullptr, row, 1));
  if (rc) return rc;
  MipBuf<int> ind(env);
  MipBuf<double> val(env);
  if (!ind.alloc(static_cast<size_t>(nz), 0) || !val.alloc(static_cast<size_t>(nz), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (nz > 0 && (rc = api(TVKgetconstrs(h(), &nz, &beg, ind.p, val.p, row, 1)))) return rc;
  // The right-hand side comes from the caller, not from the row just read, because an infinite one
  // has to become 0 first.
  return api(TVKaddgenconstrIndicator(h(), nullptr, y, 1, nz, ind.p, val.p, sense, rhs));
}

// A row with an infinite value must vanish, which a finite coefficient cannot achieve, so it
// becomes a constraint that holds only while y = 1. Example: an infinite base and a scenario 0
// with 8 give y - z_0 = 0 and, under y = 1, row - 8 z_0 <= 0, that is row <= 8. The indicator
// coefficients must be in the rows before they are read here.
int Build::replaceswitched() {
  if (p.S == 0) return 0;
  Env *env = base->env;
  MipBuf<int> gone(env);
  if (!gone.alloc(static_cast<size_t>(p.S), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int ngone = 0, rc = 0;
  for (int i = 0; i < p.m && !rc; i++) {
    size_t r = static_cast<size_t>(i);
    if (p.rowsw[r] < 0) continue;
    rc = replacerow(i, p.n + p.rowsw[r], p.sense[r], rhsinf(p.rhs[r]) ? 0.0 : p.rhs[r]);
    gone[static_cast<size_t>(ngone++)] = i;
  }
  for (int j = 0; j < p.n && !rc; j++) {
    size_t c = static_cast<size_t>(j);
    if (p.lbsw[c] >= 0) {
      rc = replacerow(boundrow(p.lbrow[c]), p.n + p.lbsw[c], '<', p.lb[c] <= -BNDINF ? 0.0 : -p.lb[c]);
      gone[static_cast<size_t>(ngone++)] = boundrow(p.lbrow[c]);
    }
    if (!rc && p.ubsw[c] >= 0) {
      rc = replacerow(boundrow(p.ubrow[c]), p.n + p.ubsw[c], '<', p.ub[c] >= BNDINF ? 0.0 : p.ub[c]);
      gone[static_cast<size_t>(ngone++)] = boundrow(p.ubrow[c]);
    }
  }
  charge(counter, p.m + 2.0 * p.n);
  // The rows go in one call after both loops, since a deletion in between would shift the row
  // numbers still to be read.
  if (!rc) rc = api(TVKdelconstrs(h(), ngone, gone.p));
  return rc ? rc : update();
}

// Exactly one indicator is 1, so that one scenario's data holds as a whole; without this row
// several could be chosen and their coefficients would add up.
int Build::addselection() {
  Env *env = base->env;
  MipBuf<int> ind(env);
  MipBuf<double> one(env);
  if (!ind.alloc(static_cast<size_t>(p.K), 0) || !one.alloc(static_cast<size_t>(p.K), 1.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int s = 0; s < p.K; s++) ind[static_cast<size_t>(s)] = indicator(s);
  charge(counter, 2.0 * p.K);
  int rc = api(TVKaddconstr(h(), p.K, ind.p, one.p, '=', 1.0, nullptr));
  return rc ? rc : update();
}

// The numbering fixes the order: switches before indicators, definition rows before bound rows,
// and rows before the columns with coefficients on them. On an error b.copy may already be set and
// is left for the caller to free.
int runbuild(Build &b) {
  Model *base = b.base;
  int rc = dupmodelextras(base, &b.copy);
  if (rc) return rc;
  rc = b.api(TVKsetintattr(b.h(), "NumScenarios", 0));
  if (!rc) rc = b.update();
  if (!rc) rc = makeplan(base, b.copy, b.p, b.counter);
  if (!rc) rc = b.addswitches();
  if (!rc) rc = b.adddefinitions();
  if (!rc) rc = b.addboundrows();
  if (!rc) rc = b.addindicators();
  if (!rc) rc = b.addobjterms();
  if (!rc) rc = b.widen();
  if (!rc) rc = b.replaceswitched();
  if (!rc) rc = b.addselection();
  return rc;
}

// ---- Results ------------------------------------------------------------------

double *firstvalues(Env *env, const double *x, int n) {
  // Room for at least one value, so that null means out of memory and not an empty model. The base
  // columns come first in the scenario model, so cutting at their number drops the switches and
  // indicators.
  double *y = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (y && n > 0) std::memcpy(y, x, sizeof(double) * static_cast<size_t>(n));
  return y;
}

// The scenario a solution of the scenario model chose; -1 when none.
int chosenscenario(const ProblemData *pd, const double *x) {
  // An indicator may miss 1 by the solver's tolerance, hence the test against 0.5. The vector x
  // must still cover the indicator columns; one cut to the base columns will not do.
  int first = scenindicatorfirst(pd), K = scenindicatorcount(pd);
  for (int s = 0; s < K; s++)
    if (x[first + s] > 0.5) return s;
  return -1;
}

// Row slacks of the base model. The scenario model keeps the base rows in
// order except those replaced by indicator constraints; a kept row takes
// its slack there (against the chosen scenario's right-hand side), a
// replaced row is evaluated at the solution against that right-hand side
// (+-1e100 when it is infinite: the row does not bind in that scenario).
int rowslacks(Model *base, Model *scen, const double *sx, const double *sslack, double *slack) {
  Env *env = base->env;
  Plan p(env);
  // Makes the same plan again from the base model to learn which rows were replaced. That holds
  // only while base values and scenario sets are those the scenario model was built from.
  int rc = makeplan(base, base, p, nullptr);
  if (rc) return rc;
  MipBuf<double> activity(env);
  bool replaced = false;
  for (int i = 0; i < p.m; i++) replaced = replaced || p.rowsw[static_cast<size_t>(i)] >= 0;
  int s = chosenscenario(scen->pdata, sx);
  MipBuf<double> active(env);
  if (replaced) {
    if (!activity.alloc(static_cast<size_t>(p.m), 0.0) || !active.alloc(static_cast<size_t>(p.m), 0.0))
      return TVK_ERROR_OUT_OF_MEMORY;
    computerowactivity(base, sx, activity.p);
    // Read from the model and not from p.rhs, which a common change may have moved. With no
    // scenario chosen these base values stay.
    if (p.m > 0 && (rc = TVKgetdblattrarray(handle(base), "RHS", 0, p.m, active.p))) return rc;
    Entries er;
    if (s >= 0 && (rc = entriesof(env, p.rhsset, s, &er))) return rc;
    for (int k = 0; k < er.count; k++)
      if (er.ind[k] < p.m) active[static_cast<size_t>(er.ind[k])] = er.val[k];
  }
  // Counts through the scenario model's rows. With four base rows and row 1 replaced, its slacks
  // 0, 1 and 2 belong to rows 0, 2 and 3, and row 1 is computed.
  int kept = 0;
  for (int i = 0; i < p.m; i++) {
    size_t r = static_cast<size_t>(i);
    if (p.rowsw[r] < 0) {
      slack[r] = sslack[kept++];
      continue;
    }
    double b = active[r];
    slack[r] = b >= RHSINF ? RHSINF : b <= -RHSINF ? -RHSINF : b - activity[r];
  }
  return 0;
}

int copyslacks(Model *base, Model *scen, MipResult *r, const MipResult *sr) {
  const ProblemData *pd = base->pdata;
  int m = pd->numconstrs, q = pd->numqconstrs, b = pd->numbilinear;
  if (!sr->slack || !sr->x) return 0;
  // One block holds the linear, quadratic and bilinear slacks; the other two pointers point into
  // it and are not allocations of their own. With all counts 0 it still has one element, so null
  // means out of memory.
  r->slack = envalloc<double>(base->env, m + q + b > 0 ? static_cast<size_t>(m + q + b) : 1);
  if (!r->slack) return TVK_ERROR_OUT_OF_MEMORY;
  r->qcslack = r->slack + m;
  r->bilinslack = r->qcslack + q;
  if (q > 0) std::memcpy(r->qcslack, sr->qcslack, sizeof(double) * static_cast<size_t>(q));
  if (b > 0) std::memcpy(r->bilinslack, sr->bilinslack, sizeof(double) * static_cast<size_t>(b));
  return rowslacks(base, scen, sr->x, sr->slack, r->slack);
}

int copysaved(Model *base, const SavedSols &from, SavedSols &to) {
  Env *env = base->env;
  int n = base->pdata->numvars, count = from.count;
  if (count > 0) {
    // Zeroed, and count grows only after each copied vector, so that a failure midway leaves a
    // record whose count covers filled slots only.
    to.sols = envzalloc<double *>(env, static_cast<size_t>(count));
    to.fingerprints = envalloc<double>(env, static_cast<size_t>(count));
    to.objvals = envalloc<double>(env, static_cast<size_t>(count));
    if (!to.sols || !to.fingerprints || !to.objvals) return TVK_ERROR_OUT_OF_MEMORY;
    to.capacity = count;
    for (int k = 0; k < count; k++) {
      size_t i = static_cast<size_t>(k);
      if (!(to.sols[i] = firstvalues(env, from.sols[i], n))) return TVK_ERROR_OUT_OF_MEMORY;
      to.fingerprints[i] = NOVALUE;
      to.objvals[i] = from.objvals[i];
      to.count = k + 1;
    }
  }
  int K = from.numscen;
  if (K <= 0) return 0;
  to.scensols = envzalloc<double *>(env, static_cast<size_t>(K));
  to.scenobjvals = envalloc<double>(env, static_cast<size_t>(K));
  to.scenobjbounds = envalloc<double>(env, static_cast<size_t>(K));
  if (!to.scensols || !to.scenobjvals || !to.scenobjbounds) return TVK_ERROR_OUT_OF_MEMORY;
  to.numscen = K;
  for (int s = 0; s < K; s++) {
    size_t i = static_cast<size_t>(s);
    to.scenobjvals[i] = from.scenobjvals[i];
    to.scenobjbounds[i] = from.scenobjbounds ? from.scenobjbounds[i] : from.scenobjvals[i];
    if (from.scensols[i] && !(to.scensols[i] = firstvalues(env, from.scensols[i], n)))
      return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int copyresults(Model *base, Model *scen) {
  Env *env = base->env;
  const MipResult *sr = scen->mipresult;
  int rc = setmipresult(base, sr);
  if (rc) return rc;
  MipResult *r = base->mipresult;
  if (sr) {
    int n = base->pdata->numvars;
    if (sr->x && !(r->x = firstvalues(env, sr->x, n))) rc = TVK_ERROR_OUT_OF_MEMORY;
    if (!rc) rc = copyslacks(base, scen, r, sr);
    if (!rc) rc = copysaved(base, sr->saved, r->saved);
    if (!rc) base->numscenresults = r->saved.numscen;
  }
  // Reached after a failed copy too: status and attributes are set either way, and the error is
  // still returned.
  base->status = r->status;
  bindmipresultattrs(base);
  return rc;
}

// ---- Per-scenario results of the scenario model's search ------------------------

// The scenario's incumbent in the model's columns, or null (no incumbent).
int scenariosolution(Model *model, MipWork *top, int t, double **out) {
  *out = nullptr;
  Env *env = model->env;
  const SolutionPool *P = top->solpool;
  // Null with 0 answers for a scenario without an index in the search (t below 0), without an
  // entry or without an incumbent; the negated comparison also rejects a NaN objective. A returned
  // vector belongs to the caller.
  if (!P || t < 0 || t >= P->scencount || !(P->scen[t].obj < 1e100) || !P->scen[t].sol) return 0;
  int n = model->pdata->numvars;
  const StoredSol *sol = P->scen[t].sol;
  if (sol->orig && sol->origlen == n) {
    *out = firstvalues(env, sol->orig, n);
    return *out ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  const double *y = nullptr;
  MipBuf<double> dense(env);
  if (int rc = densesol(env, &P->scen[t], &y, &dense.p, top->model->pdata->numvars)) return rc;
  if (!y) return 0;
  double *x = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = uncrushsol(model, y, x, n)) {
    envfree(env, x);
    return rc;
  }
  *out = x;
  return 0;
}

// A scenario is solved once its indicator is fixed to 0 globally (closed by
// the search, or proved infeasible) or the whole search ended optimal; an
// open scenario keeps the bound the search reached for it.
double scenariobound(MipWork *top, int t, bool optimal, double obj) {
  // A scenario without a solution comes in with obj = 1e100, so a closed one gets the bound 1e100
  // as well.
  if (optimal || t < 0) return obj;
  const double *ub = getglobalub(top);
  int col = scenindicatorfirst(top->model->pdata) + t;
  if (ub && ub[col] < 0.5) return obj;
  // Taking the smaller value keeps the bound from passing the scenario's own objective value.
  return std::min(getscenariobound(top, t, 2), obj);
}

// Without per-scenario entries from the search the one solution answers
// for its own scenario; an optimal one solves it, and every scenario is
// bounded by the search's bound.
void fromsolution(Model *model, MipResult *r, SavedSols &s, int *taken) {
  // The scenario values are kept for minimisation. A maximisation with objective 50 and bound 60
  // stores -50 and -60, so that the smaller number is the bound in either sense.
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  double bound = sense * r->objbound;
  int chosen = r->x ? chosenscenario(model->pdata, r->x) : -1;
  for (int k = 0; k < s.numscen; k++) s.scenobjbounds[k] = std::min(bound, s.scenobjvals[k]);
  if (chosen < 0 || !r->x) return;
  *taken = chosen;
  s.scenobjvals[chosen] = sense * r->objval;
  s.scenobjbounds[chosen] = r->status == TVK_OPTIMAL ? s.scenobjvals[chosen] : std::min(bound, s.scenobjvals[chosen]);
}

}  // namespace

// A change is a scenario value more than CHANGETOL from the base: base 10 with scenario values 10,
// 12 and 7 gives count 2, minimum 7 and maximum 12. Bounds keep only their loosest value, which is
// all the plan needs. An error leaves the arrays partly filled and still charges the work done.
int countscenchanges(Env *env, int m, int n, const double *rhs, const double *lb, const double *ub,
                     const char *vtype, int K, ArraySet *rhsset, ArraySet *lbset, ArraySet *ubset, int *rowcount,
                     int *lbcount, int *ubcount, double *rowmin, double *rowmax, double *lbmin, double *ubmax,
                     WorkCounter *counter) {
  for (int i = 0; i < m; i++) {
    rowcount[i] = 0;
    rowmin[i] = RHSINF;
    rowmax[i] = -RHSINF;
  }
  for (int j = 0; j < n; j++) {
    lbcount[j] = ubcount[j] = 0;
    lbmin[j] = BNDINF;
    ubmax[j] = -BNDINF;
  }
  double work = 2.0 * m + 2.0 * n;
  for (int s = 0; s < K; s++) {
    Entries er, el, eu;
    int rc = entriesof(env, rhsset, s, &er);
    if (!rc) rc = entriesof(env, lbset, s, &el);
    if (!rc) rc = entriesof(env, ubset, s, &eu);
    if (rc) {
      charge(counter, work);
      return rc;
    }
    for (int k = 0; k < er.count; k++) {
      int r = er.ind[k];
      double d = er.val[k];
      if (r >= m || std::fabs(d - rhs[r]) <= CHANGETOL) continue;
      rowcount[r]++;
      rowmin[r] = std::min(rowmin[r], d);
      rowmax[r] = std::max(rowmax[r], d);
    }
    for (int k = 0; k < el.count; k++) {
      int j = el.ind[k];
      if (j >= n) continue;
      double d = vtype[j] == 'B' && el.val[k] <= 0.0 ? 0.0 : el.val[k];
      if (std::fabs(d - lb[j]) <= CHANGETOL) continue;
      lbcount[j]++;
      lbmin[j] = std::min(lbmin[j], d);
    }
    for (int k = 0; k < eu.count; k++) {
      int j = eu.ind[k];
      if (j >= n) continue;
      double d = vtype[j] == 'B' && eu.val[k] >= 1.0 ? 1.0 : eu.val[k];
      if (std::fabs(d - ub[j]) <= CHANGETOL) continue;
      ubcount[j]++;
      ubmax[j] = std::max(ubmax[j], d);
    }
    work += 5.0 * (er.count + el.count + eu.count) + 6.0;
  }
  charge(counter, work);
  return 0;
}

int buildscenariomodel(Model *model, Model **slot, WorkCounter *counter) {
  // A filled slot is kept as it is: the scenario model is built once and reused until the slot is
  // emptied.
  if (*slot) return 0;
  Plan p(model->env);
  Build b{model, nullptr, p, counter};
  int rc = runbuild(b);
  if (rc) {
    freemodelinternal(&b.copy);
    return rc;
  }
  ProblemData *pd = b.copy->pdata;
  // Marks the indicator columns, which follow the base and switch columns; with n = 4, S = 2 and K
  // = 3 they are columns 6 to 8.
  pd->markbeg = p.n + p.S;
  pd->marklen = p.K;
  b.copy->env->FuncNonlinear = model->env->FuncNonlinear;
  *slot = b.copy;
  return 0;
}

// Takes each scenario's solution and bound from the top search record when the carrier has one
// with scenario entries, and otherwise falls back on the single solution. Without indicators or a
// result it does nothing and returns 0.
int savescenresults(Model *model, Model *carrier) {
  int K = scenindicatorcount(model->pdata);
  MipResult *r = model->mipresult;
  if (K <= 0 || !r) return 0;
  if (r->saved.capacity == 0)
    if (int rc = initsavedsols(model)) return rc;
  SavedSols &s = r->saved;
  if (s.numscen != K) return 0;
  MipWork *w = carrier ? carrier->mipwork : nullptr;
  MipWork *top = w ? (w->top ? w->top : w) : nullptr;
  if (!top || !top->solpool || top->solpool->scencount <= 0) {
    int taken = -1;
    fromsolution(model, r, s, &taken);
    if (taken >= 0 && !s.scensols[taken] && !(s.scensols[taken] = firstvalues(model->env, r->x, model->pdata->numvars)))
      return TVK_ERROR_OUT_OF_MEMORY;
    return 0;
  }
  bool optimal = r->status == TVK_OPTIMAL;
  for (int k = 0; k < K; k++) {
    int t = -1;
    if (int rc = mapscenarioindex(top, k, &t)) return rc;
    double *x = nullptr;
    if (int rc = scenariosolution(model, top, t, &x)) return rc;
    double obj = 1e100;
    if (x) {
      if (int rc = evalobj(model, x, &obj)) {
        envfree(model->env, x);
        return rc;
      }
    }
    // Freed only after the calls that can fail, so that an error keeps this scenario's earlier
    // vector. From here on the result record owns x.
    envfreep(model->env, &s.scensols[k]);
    s.scensols[k] = x;
    s.scenobjvals[k] = obj;
    s.scenobjbounds[k] = scenariobound(top, t, optimal, obj);
  }
  return 0;
}

int solvescenarios(Model *model, WorkCounter *counter) {
  Env *env = model->env;
  if (getnumobj(model)) {
    logprintf(env, "Multi-scenario optimization with multi-objectives is not supported\n");
    seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "Multi-scenario with multi-objectives");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  logprintf(env, "\n");
  logprintf(env, "Solving a multi-scenario model with %d scenarios...\n", model->pdata->numscen);
  logprintf(env, "\n");
  // Cleared before the build, so that a failed build or solve does not leave the count of an
  // earlier solve standing.
  model->numscenresults = 0;
  int rc = buildscenariomodel(model, &model->scenariomodel, counter);
  if (rc) return rc;
  Model *scen = model->scenariomodel;
  scen->remote = model->remote;
  scen->usermodel = model->usermodel ? model->usermodel : model;
  if (env->TORV_PAR_DUMP && (rc = dumpmodel(scen, "multiscenario"))) return rc;
  if ((rc = copycallbacks(env, scen->env, scen->usermodel))) return rc;
  rc = solvemodel(scen, counter);
  // Runs even after a failed solve, so that whatever result the scenario model holds reaches the
  // base model; the solve's error takes precedence over the copy's.
  int crc = copyresults(model, scen);
  return rc ? rc : crc;
}

}  // namespace tvk
