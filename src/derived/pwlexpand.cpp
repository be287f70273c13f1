// The piecewise-linear objective of a model expanded into an equivalent
// model without one: per piece a continuous variable carrying the piece's
// slope and a linking equality; a non-convex function also gets binaries
// that switch its pieces on in order, with their jump costs, sequencing
// rows and, for very wide pieces, two-member SOS1 sets instead of rows with
// huge coefficients.
//
// The pieces are held in minimisation form (the user's values times the
// objective sense sigma): sigma times a stored slope is the user's cost of
// a piece variable, and stored values go into the copy's stored constant
// unchanged.
#include <algorithm>

#include "derived/derived.h"
#include "derived/envarray.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/pwapi.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NO_SLOPE = 1e30;     // a slope at or above: a piece without one
constexpr double WIDE = 1e6;          // pieces this wide use SOS1 sets
constexpr double BAD = 1e8;           // pieces this wide are reported
constexpr double EMPTY = 1e-10;       // narrower pieces have no switch row
constexpr double INFINITE_LB = -1e30;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The pieces of one variable's function.
struct Pieces {
  int col;
  int k;            // pieces
  bool convex;
  double lb;        // the variable's lower bound: the first piece's start
  const double *end, *slope, *icpt;

  double start(int l) const { return l == 0 ? lb : end[l - 1]; }
  double width(int l) const { return end[l] - start(l); }
  bool hasslope(int l) const { return slope[l] < NO_SLOPE; }
  bool widefirst() const { return lb <= INFINITE_LB || end[0] - lb >= WIDE; }
  // The function's value at the end of piece l (its intercept without a
  // slope).
  double endvalue(int l) const { return hasslope(l) ? slope[l] * end[l] + icpt[l] : icpt[l]; }
  // The jump where piece l starts.
  double jump(int l) const {
    double at = hasslope(l) ? slope[l] * end[l - 1] + icpt[l] : icpt[l];
    return at - endvalue(l - 1);
  }
  bool hasy(int l) const { return l == 0 || convex || end[l] > end[l - 1]; }
  bool hasw(int l) const { return !convex && l > 0 && hasy(l) && width(l) >= WIDE; }
  // New columns: y per piece (convex), else y, w and z per later piece.
  int columns() const {
    if (convex) return k;
    int c = 1;
    for (int l = 1; l < k; l++) c += hasy(l) + hasw(l) + 1;
    return c;
  }
};

bool piecesof(const ProblemData *pd, int j, Pieces *p) {
  if (pd->pwlstate <= 0 || !pd->pwlwork[PWL_PIECECNT]) return false;
  int k = pd->pwlwork[PWL_PIECECNT][j];
  if (k < 2) return false;
  int b = pd->pwlwork[PWL_PIECEBEG][j];
  *p = {j, k, pd->pwlwork[PWL_CONVEX][j] == PWL_ISCONVEX, pd->lb[j], pd->pieceend + b, pd->pieceslope + b,
        pd->pieceicpt + b};
  return true;
}

// Hides the source's piecewise-linear objective for the copy and puts it
// back afterwards; without its offset the one-piece intercepts stay in the
// constant, as the copy has no piecewise-linear data to add them back.
class HiddenPwl {
 public:
  explicit HiddenPwl(ProblemData *pd) : pd_(pd), saved_(*pd) {
    pd->numpwl = pd->pwlstate = pd->pwlnpieced = pd->pwlnnonconvex = 0;
    pd->pwlbeg = pd->pwlcount = nullptr;
    pd->pwlx = pd->pwly = nullptr;
    pd->objoffset = 0.0;
  }
  ~HiddenPwl() {
    pd_->numpwl = saved_.numpwl;
    pd_->pwlstate = saved_.pwlstate;
    pd_->pwlnpieced = saved_.pwlnpieced;
    pd_->pwlnnonconvex = saved_.pwlnnonconvex;
    pd_->pwlbeg = saved_.pwlbeg;
    pd_->pwlcount = saved_.pwlcount;
    pd_->pwlx = saved_.pwlx;
    pd_->pwly = saved_.pwly;
    pd_->objoffset = saved_.objoffset;
  }
  HiddenPwl(const HiddenPwl &) = delete;
  HiddenPwl &operator=(const HiddenPwl &) = delete;

 private:
  ProblemData *pd_;
  ProblemData saved_;
};

// The new columns of every piecewise-linear variable, in order.
struct Columns {
  EnvArray<double> obj, lb, ub;
  EnvArray<char> type;
  int64_t count = 0;
  explicit Columns(Env *env) : obj(env), lb(env), ub(env), type(env) {}
  void add(double c, double l, double u, char t) {
    obj[count] = c;
    lb[count] = l;
    ub[count] = u;
    type[count++] = t;
  }
};

void addcolumns(const Pieces &p, double sigma, Columns &c) {
  if (p.widefirst())
    c.add(-sigma * p.slope[0], 0.0, p.lb <= INFINITE_LB ? 1e100 : p.end[0] - p.lb, 'C');
  else
    c.add(sigma * p.slope[0], p.lb, p.end[0], 'C');
  for (int l = 1; l < p.k; l++) {
    if (p.convex) {
      c.add(sigma * p.slope[l], 0.0, p.width(l), 'C');
      continue;
    }
    if (p.hasy(l)) c.add(p.hasslope(l) ? sigma * p.slope[l] : 0.0, 0.0, p.width(l), 'C');
    if (p.hasw(l)) c.add(0.0, 0.0, 1.0, 'B');
    c.add(sigma * p.jump(l), 0.0, 1.0, 'B');
  }
}

// The rows (and SOS sets) of one variable whose new columns start at
// first; *bad is set by a sequencing row over a piece of 1e8 or more.
class RowWriter {
 public:
  RowWriter(Model *copy, const Pieces &p, int first) : h_(handle(copy)), env_(copy->env), p_(p), next_(first) {}

  int write(bool *bad) {
    int y0 = next_++;
    int rc = 0;
    int prev = y0, prevpiece = 0;
    EnvArray<int32_t> link(env_);
    EnvArray<double> coef(env_);
    if (!link.make(int64_t{p_.k} + 1) || !coef.make(int64_t{p_.k} + 1)) return TVK_ERROR_OUT_OF_MEMORY;
    int n = 0;
    bool wide = p_.widefirst();
    link[n] = p_.col, coef[n++] = 1.0;
    link[n] = y0, coef[n++] = wide ? 1.0 : -1.0;
    for (int l = 1; l < p_.k && !rc; l++) {
      if (p_.convex) {
        link[n] = next_++, coef[n++] = -1.0;
        continue;
      }
      int y = p_.hasy(l) ? next_++ : -1, w = p_.hasw(l) ? next_++ : -1, z = next_++;
      if (prev >= 0 && p_.width(prevpiece) > EMPTY) rc = sequence(prev, prevpiece, z, y0, bad);
      if (!rc && y >= 0) rc = w >= 0 ? widepiece(y, w, z) : narrowpiece(l, y, z);
      if (y >= 0) {
        link[n] = y, coef[n++] = -1.0;
        prev = y;
        prevpiece = l;
      }
    }
    if (rc) return rc;
    return TVKaddconstr(h_, n, link.get(), coef.get(), '=', wide ? p_.end[0] : 0.0, nullptr);
  }

 private:
  int sos(int a, int b) {
    const int type = 1, beg = 0, ind[] = {a, b};
    const double weight[] = {1, 2};
    return TVKaddsos(h_, 1, 2, &type, &beg, ind, weight);
  }
  // z may be 1 only once the previous piece's variable is full; after a
  // wide first piece, once y0 (the distance below its end) is 0.
  int sequence(int prev, int prevpiece, int z, int y0, bool *bad) {
    if (prev == y0 && p_.widefirst()) return sos(y0, z);
    double width = p_.width(prevpiece);
    bool sloped = p_.hasslope(prevpiece);
    const int ind[] = {prev, z};
    char sense = sloped ? '<' : '=';
    if (width < BAD && sloped) {
      const double val[] = {-1.0, width};
      return TVKaddconstr(h_, 2, ind, val, sense, prev == y0 ? -p_.lb : 0.0, nullptr);
    }
    if (width >= BAD) *bad = true;
    const double val[] = {-1.0, 1.0};
    return TVKaddconstr(h_, 2, ind, val, sense, 1.0 - width, nullptr);
  }
  // A wide piece's variable is positive only with z, through w = 1 - z.
  int widepiece(int y, int w, int z) {
    int rc = sos(y, w);
    const int ind[] = {w, z};
    const double val[] = {1.0, 1.0};
    return rc ? rc : TVKaddconstr(h_, 2, ind, val, '=', 1.0, nullptr);
  }
  int narrowpiece(int l, int y, int z) {
    double width = p_.width(l);
    if (!(width > EMPTY)) return 0;
    const int ind[] = {y, z};
    const double val[] = {1.0, -width};
    return TVKaddconstr(h_, 2, ind, val, '<', 0.0, nullptr);
  }

  TVKmodel *h_;
  Env *env_;
  const Pieces &p_;
  int next_;
};

// The copy's own objective on the piecewise-linear variables moves into
// their pieces: cost 0 and the first piece's constant part.
void movecosts(const ProblemData *pd, ProblemData *cp) {
  for (int j = 0; j < pd->numvars; j++) {
    Pieces p;
    if (!piecesof(pd, j, &p)) continue;
    cp->obj[j] = 0.0;
    cp->objcon += p.icpt[0];
    if (p.widefirst()) cp->objcon += p.slope[0] * p.end[0];
  }
}

int expand(Model *model, Model *copy) {
  const ProblemData *pd = model->pdata;
  double sigma = pd->modelsense == -1 ? -1.0 : 1.0;
  int64_t total = 0;
  Pieces p;
  for (int j = 0; j < pd->numvars; j++)
    if (piecesof(pd, j, &p)) total += p.columns();
  movecosts(pd, copy->pdata);
  Columns cols(copy->env);
  if (!cols.obj.make(total) || !cols.lb.make(total) || !cols.ub.make(total) || !cols.type.make(total))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < pd->numvars; j++)
    if (piecesof(pd, j, &p)) addcolumns(p, sigma, cols);
  int rc = 0;
  if (total > 0) {
    if (int64_t{pd->numvars} + total > INT32_MAX) return TVK_ERROR_OUT_OF_MEMORY;
    rc = TVKaddvars(handle(copy), static_cast<int>(total), 0, nullptr, nullptr, nullptr, cols.obj.get(),
                    cols.lb.get(), cols.ub.get(), cols.type.get(), nullptr);
    if (!rc) rc = applypendingchanges(copy);
  }
  bool bad = false;
  int first = pd->numvars;
  for (int j = 0; j < pd->numvars && !rc; j++) {
    if (!piecesof(pd, j, &p)) continue;
    RowWriter rows(copy, p, first);
    rc = rows.write(&bad);
    first += p.columns();
  }
  if (!rc) rc = applypendingchanges(copy);
  if (!rc && bad) logprintf(model->env, "\nWARNING: bad pieces with large x points for PWL obj after presolve\n\n");
  return rc;
}

}  // namespace

int expandpwlobj(Model *model, Model **out) {
  *out = nullptr;
  ProblemData *pd = model->pdata;
  if (pd->numpwl <= 0 && pd->pwlnpieced <= 0) return 0;
  Model *copy = nullptr;
  int rc;
  {
    HiddenPwl hidden(pd);
    rc = copymodelcore(model, nullptr, &copy, 0, 0, 0, 0, 1);
  }
  if (!rc) rc = expand(model, copy);
  if (rc) {
    freemodelinternal(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

}  // namespace tvk
