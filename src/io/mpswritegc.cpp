// Sections of the MPS writer that follow INDICATORS: PWLOBJ, GENCONS and
// SCENARIOS, with the expression and function helpers of GENCONS.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/errors.h"
#include "io/mpswrite.h"
#include "io/mpswriter.h"
#include "lp/pwapi.h"
#include "model/gcget.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "nonlinear/nlrecord.h"
#include "runtime/arrayset.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Writes the PWLOBJ, GENCONS and SCENARIOS sections, each from its own entry point, and each
// skipped entirely when the model has nothing for it. All helpers share the text buffers of one
// MpsWriter: a name getter fills col, col2, row or gname, and a later print reads it, so the order
// of lookups and prints matters. Return codes carry lookup and type errors, while the result of
// most prints goes to w.put instead. Expression trees and function tails go through writenlexpr
// and writefuncdata, which take plain arguments and report write failures themselves.
enum : int {
  GC_MAX = 0,
  GC_MIN = 1,
  GC_ABS = 2,
  GC_AND = 3,
  GC_OR = 4,
  GC_NORM = 5,
  GC_NL = 6,
  GC_PWL = 8,
  GC_POLY = 9,
  GC_EXPA = 11,
  GC_LOGA = 13,
  GC_POW = 14,
  GC_LOGISTIC = 18,
  GC_SIGNPOW = 19,
};

constexpr int OPCODE_VARIABLE = 1;

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// The result points into the shared buffer w.num and lasts only until the next call. Two calls
// within one print would both show the value formatted last, which is why lines with several
// numbers are printed in parts.
const char *num(MpsWriter &w, double v) {
  dbltostr(w.num, v);
  return w.num;
}

// ---------------------------------------------------------------------------
// PWLOBJ.

void pointline(MpsWriter &w, double x, double y) {
  // The second number needs its own buffer, since num() fills w.num in the same print.
  dbltostr(w.num2, y);
  w.put(gfileprintf(w.file, "    %-8s  %s  %s\n", w.col, num(w, x), w.num2));
}

// Value of a piece at x; an infinite piece has its intercept at its left
// end and is infinite elsewhere.
double atleft(const double *sl, const double *ic, int k, double x) {
  return sl[k] >= MPS_INF ? ic[k] : ic[k] + sl[k] * x;
}
// 1e100 stands for infinity here. The caller multiplies it by the sense, so with a sense of -1 the
// file gets -1e100.
double atright(const double *sl, const double *ic, int k, double x) {
  return sl[k] >= MPS_INF ? 1e100 : ic[k] + sl[k] * x;
}

// Points of a column that holds pieces only. Pieces are in minimisation
// form, so values are multiplied by the sense for the file.
void piecepoints(MpsWriter &w, int j) {
  const ProblemData *pd = w.pd;
  int b = pd->pwlwork[PWL_PIECEBEG][j], k = pd->pwlwork[PWL_PIECECNT][j];
  const double *sl = pd->pieceslope + b, *ic = pd->pieceicpt + b, *en = pd->pieceend + b;
  double s = w.sense;
  // Without a finite lower bound the first piece has no left end, so a point one unit before its
  // right end is used to fix its slope.
  double x = pd->lb[j] <= -MPS_INF ? en[0] - 1.0 : pd->lb[j];
  pointline(w, x, s * atleft(sl, ic, 0, x));
  // Each inner breakpoint is computed from both neighbours. With lower bound 0, slopes 1 and 3,
  // intercepts 0 and -4 and ends 2 and infinity, the points are (0,0), (2,2) and, from the last
  // piece, (3,5).
  for (int p = 0; p + 1 < k; p++) {
    x = en[p];
    double left = atright(sl, ic, p, x), right = atleft(sl, ic, p + 1, x);
    pointline(w, x, s * left);
    // A jump is written as two points with the same x. The tolerance grows slowly with the value:
    // 1e-10 near zero, about 1e-7 at a left value of 1e6, so rounding in the intercepts does not
    // produce a false jump.
    if (std::fabs(right - left) > 1e-10 * (1.0 + std::fabs(left) / 1000.0)) pointline(w, x, s * right);
  }
  // An unbounded last piece gets a point one unit past the previous one, enough to give its slope.
  if (en[k - 1] < MPS_INF)
    x = en[k - 1];
  else
    x += 1.0;
  pointline(w, x, s * atright(sl, ic, k - 1, x));
}

// ---------------------------------------------------------------------------
// GENCONS.

// " TYPE name\n", or " TYPE\n" without a name.
void typeline(MpsWriter &w, const char *type) {
  if (w.gname[0])
    w.put(gfileprintf(w.file, " %s %s\n", type, w.gname));
  else
    w.put(gfileprintf(w.file, " %s\n", type));
}

int colline(MpsWriter &w, int j) {
  int rc = getvarname(w.model, j, w.col);
  if (!rc) w.put(gfileprintf(w.file, "    %s\n", w.col));
  return rc;
}

// A constant item whose text is also a column's name would be read back
// as that column; it is then written as a hexadecimal float, which reads
// back as the same number.
const char *constanttext(MpsWriter &w, double v) {
  num(w, v);
  int j = -1;
  // The lookup runs only when the model has names and they are being written. With a column named
  // "5", the constant 5 is written as 0x1.4p+2.
  if (!w.nonames && w.pd->varnames && TVKgetvarbyname(handle(w.model), w.num, &j) == 0 && j >= 0)
    std::snprintf(w.num, sizeof w.num, "%a", v);
  return w.num;
}

// MAX, MIN, ABS, AND, OR and NORM: the type line, the resultant, the
// operands and, for MAX and MIN, a finite constant.
int writesimple(MpsWriter &w, int g, int type, const char *tname) {
  int res = -1, n = 0;
  int *vars = nullptr;
  double con = 0.0;
  int rc = fetchoperands(w.model, g, type, &res, &n, &vars, &con);
  if (!rc) {
    w.put(gfileprintf(w.file, " %s ", tname));
    // For NORM the constant is the order of the norm and belongs on the type line, before the
    // name: INF from 1e100 upwards, otherwise a number without decimals, such as 2.
    if (type == GC_NORM) {
      if (con >= 1e100)
        w.put(gfileprintf(w.file, "INF "));
      else
        w.put(gfileprintf(w.file, "%.0f ", con));
    }
    w.put(gfileprintf(w.file, "%s\n", w.gname));
    rc = colline(w, res);
    for (int k = 0; !rc && k < n; k++) rc = colline(w, vars[k]);
    // An infinite constant cannot change the result (-infinity for MAX, +infinity for MIN), so it
    // is left out.
    if (!rc && ((type == GC_MAX && con > -MPS_INF) || (type == GC_MIN && con < MPS_INF)))
      w.put(gfileprintf(w.file, "    %s\n", constanttext(w, con)));
  }
  // The operand array is released on success and failure alike, so nothing above may return early.
  envfree(w.env, vars);
  return rc;
}

int writegcnl(MpsWriter &w, int g) {
  int res = -1, n = 0;
  int *op = nullptr, *parent = nullptr;
  double *data = nullptr;
  int rc = getgenconstrnl(w.model, g, &res, &n, &op, &data, &parent);
  // The resultant is looked up before the type line is printed, so a failure here leaves no
  // half-written block. Names inside the expression are only looked up while its nodes are being
  // written.
  if (!rc) rc = getvarname(w.model, res, w.col2);
  if (rc) return rc;
  typeline(w, "NL");
  return writenlexpr(w.model, w.file, w.col, w.col2, ' ', n, op, data, parent);
}

// Writes the type line, then the argument and resultant columns on one line, then one x y pair per
// line. Both names are fetched before anything is printed.
int writegcpwl(MpsWriter &w, int g) {
  int xv = -1, yv = -1, n = 0;
  double *x = nullptr, *y = nullptr;
  int rc = getgenconstrpwl(w.model, g, &xv, &yv, &n, &x, &y);
  if (!rc) rc = getvarname(w.model, xv, w.col);
  if (!rc) rc = getvarname(w.model, yv, w.col2);
  if (rc) return rc;
  typeline(w, "PWL");
  w.put(gfileprintf(w.file, "    %s", w.col));
  w.put(gfileprintf(w.file, "  %s\n", w.col2));
  for (int k = 0; k < n; k++) {
    w.put(gfileprintf(w.file, "    %s", num(w, x[k])));
    w.put(gfileprintf(w.file, "  %s\n", num(w, y[k])));
  }
  return 0;
}

// Printed in five parts because each number is formatted in the same buffer.
void optionsline(MpsWriter &w, int pieces, double length, double error, double ratio, int nonlinear) {
  w.put(gfileprintf(w.file, "    Options  %d", pieces));
  w.put(gfileprintf(w.file, "  %s", num(w, length)));
  w.put(gfileprintf(w.file, "  %s", num(w, error)));
  w.put(gfileprintf(w.file, "  %s", num(w, ratio)));
  w.put(gfileprintf(w.file, "  %d\n", nonlinear));
}

int writegcfunc(MpsWriter &w, int g, int type, const char *tname) {
  int xv = -1, yv = -1, ncoef = 0, pieces = 0, nonlinear = 0;
  double a = 0.0, length = 0.0, error = 0.0, ratio = 0.0;
  double *coef = nullptr;
  int rc = getgenconstrfunc(w.model, g, &xv, &yv, &a, &ncoef, &coef, &pieces, &length, &error, &ratio, &nonlinear);
  if (!rc) rc = getvarname(w.model, xv, w.col);
  if (!rc) rc = getvarname(w.model, yv, w.col2);
  if (rc) return rc;
  typeline(w, tname);
  optionsline(w, pieces, length, error, ratio, nonlinear);
  // The line stays open after the argument; writefuncdata completes it with the resultant and then
  // adds the parameter or coefficients.
  w.put(gfileprintf(w.file, "    %s", w.col));
  return writefuncdata(w.file, w.num, w.col2, type, ncoef, coef, a);
}

// The name must be formatted first, because every branch prints w.gname. The range test comes
// before the dispatch, so types above GC_LOGISTIC are rejected here; GC_SIGNPOW is accepted only
// by writenlrecord.
int writegenconstr(MpsWriter &w, int g, int type) {
  int rc = formatgenconstrname(w.model, g, w.gname);
  if (rc) return rc;
  const char *tname = genconstrtypename(type);
  if (!tname || type < 0 || type > GC_LOGISTIC) return TVK_ERROR_INVALID_ARGUMENT;
  if (type <= GC_NORM) return writesimple(w, g, type, tname);
  if (type == GC_NL) return writegcnl(w, g);
  if (type == GC_PWL) return writegcpwl(w, g);
  return writegcfunc(w, g, type, tname);
}

// Anything other than '<' or '>' becomes E. The result is never a blank, so writenlexpr always
// prints the relation column for these records.
char senseword(char s) { return s == '<' ? 'L' : s == '>' ? 'G' : 'E'; }

// A record is either an expression, written as an NL block with its relation letter, or a single
// function of one argument, written in the layout of writegcfunc.
int writenlrecord(MpsWriter &w, const NlConstr *rec) {
  formatnlconstrname(rec, w.gname);
  if (nlconstrisexpr(rec)) {
    int n = 0;
    int *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    int rc = getexprarrays(nlconstrexpr(rec), &n, &op, &data, &parent);
    if (!rc) rc = getvarname(w.model, nlconstrresvar(rec), w.col2);
    if (rc) return rc;
    typeline(w, "NL");
    return writenlexpr(w.model, w.file, w.col, w.col2, senseword(nlconstrsense(rec)), n, op, data, parent);
  }
  int type = 0, res = -1, arg = -1, ncoef = 0;
  char s = '=';
  double a = 0.0;
  double *coef = nullptr;
  int rc = getnlconstrdata(rec, &type, &s, &res, &arg, &a, &ncoef, &coef);
  if (rc) return rc;
  const char *tname = nlfunctypename(type);
  if (!tname || type < GC_POLY || type > GC_SIGNPOW) return TVK_ERROR_INVALID_ARGUMENT;
  if ((rc = getvarname(w.model, arg, w.col)) || (rc = getvarname(w.model, res, w.col2))) return rc;
  typeline(w, tname);
  // These records have no approximation settings of their own, so the first four fields are fixed.
  // The last field carries the relation as a negative number: -3 for '<', -4 for '>' and -2 for
  // equality.
  optionsline(w, 0, 0.01, 0.001, -1.0, s == '<' ? -3 : s == '>' ? -4 : -2);
  w.put(gfileprintf(w.file, "    %s", w.col));
  return writefuncdata(w.file, w.num, w.col2, type, ncoef, coef, a);
}

// ---------------------------------------------------------------------------
// SCENARIOS.

int scenarioname(MpsWriter &w, int s) {
  const char *name = w.pd->scennames ? w.pd->scennames[s] : nullptr;
  // A name the reader would split or cut is written as the index.
  if (!w.nonames && name && name[0] && !std::strpbrk(name, " :\\\t\n\r\v\f"))
    w.put(gfileprintf(w.file, " NAME %s\n", name));
  else
    w.put(gfileprintf(w.file, " NAME %d\n", s));
  return 0;
}

// The header is printed from inside the callback, on its first change, so a scenario without
// objective changes gets no COLUMNS part. scenrhs works the same way.
int scenobj(MpsWriter &w, int s) {
  return scenvaluechanges(w.env, w.pd->scenobj, s, [&](bool first, int j, double v) {
    if (first) w.put(gfileprintf(w.file, " COLUMNS\n"));
    int rc = getvarname(w.model, j, w.col);
    if (!rc) w.put(gfileprintf(w.file, "    %-8s  %-8s  %s\n", w.col, mpsobjrowname(w, 0), num(w, v)));
    return rc;
  });
}

int scenrhs(MpsWriter &w, int s) {
  return scenvaluechanges(w.env, w.pd->scenrhs, s, [&](bool first, int i, double v) {
    if (first) w.put(gfileprintf(w.file, " RHS\n"));
    int rc = getconstrname(w.model, i, w.row);
    if (!rc) w.put(gfileprintf(w.file, "    RHS1      %-8s  %s\n", w.row, num(w, v)));
    return rc;
  });
}

// A null v means a bound type that takes no number (PL, MI, FR). w.col must already hold the
// column name.
void scenbound(MpsWriter &w, const char *type, const double *v) {
  if (v)
    w.put(gfileprintf(w.file, "    %s BND1   %-8s  %s\n", type, w.col, num(w, *v)));
  else
    w.put(gfileprintf(w.file, "    %s BND1   %-8s\n", type, w.col));
}

void upperline(MpsWriter &w, double u) {
  if (u >= MPS_INF)
    scenbound(w, "PL", nullptr);
  else
    scenbound(w, "UP", &u);
}

// One column's changed bounds; hasl/hasu tell which bound changed.
void scencolumn(MpsWriter &w, bool hasl, double l, bool hasu, double u) {
  // At least one flag must be set, as the final branch assumes a changed upper bound. With both
  // changed, 4 and 4 give FX 4, 0 and 10 give LO 0 and UP 10, -infinity and 5 give MI and UP 5,
  // and two infinite bounds give FR.
  if (hasl && hasu) {
    if (l > -MPS_INF && l == u) {
      scenbound(w, "FX", &l);
    } else if (l > -MPS_INF) {
      scenbound(w, "LO", &l);
      upperline(w, u);
    } else if (u >= MPS_INF) {
      scenbound(w, "FR", nullptr);
    } else {
      scenbound(w, "MI", nullptr);
      upperline(w, u);
    }
  } else if (hasl) {
    if (l <= -MPS_INF)
      scenbound(w, "MI", nullptr);
    else
      scenbound(w, "LO", &l);
  } else {
    upperline(w, u);
  }
}

// The union of the changed lower and upper bounds, in column order.
int scenbounds(MpsWriter &w, int s) {
  // This callback gets no first-change argument, so the flag ensures BOUNDS is printed once, and
  // only if some bound changed.
  bool header = false;
  return scenboundchanges(w.env, w.pd->scenlb, w.pd->scenub, s, [&](int j, bool hasl, double l, bool hasu, double u) {
    if (!header) w.put(gfileprintf(w.file, " BOUNDS\n"));
    header = true;
    int rc = getvarname(w.model, j, w.col);
    if (!rc) scencolumn(w, hasl, l, hasu, u);
    return rc;
  });
}

}  // namespace

int mpswritepwlobj(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  if (pd->numpwl <= 0 && pd->pwlnpieced <= 0) return 0;
  w.put(gfileprintf(w.file, "PWLOBJ\n"));
  // The source is chosen once for the whole model: the stored points if their arrays exist,
  // otherwise the pieces, which piecepoints turns back into points.
  bool points = pd->pwlcount && pd->pwlx;
  for (int j = 0; j < pd->numvars; j++) {
    bool pieces = pd->pwlstate > 0 && pd->pwlwork[PWL_PIECECNT] && pd->pwlwork[PWL_PIECECNT][j] > 0;
    if (points ? pd->pwlcount[j] <= 0 : !pieces) continue;
    int rc = getvarname(w.model, j, w.col);
    if (rc) return rc;
    if (!points) {
      piecepoints(w, j);
      continue;
    }
    for (int k = pd->pwlbeg[j]; k < pd->pwlbeg[j] + pd->pwlcount[j]; k++) pointline(w, pd->pwlx[k], pd->pwly[k]);
  }
  return 0;
}

int mpswritegencons(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  int g = pd->numgenconstrs;
  // Indicators are not written in this section, so a model whose general constraints are all
  // indicators, and which has no nonlinear records, must not get an empty GENCONS header.
  // w.ind.types must be filled before this call.
  bool any = pd->numnlconstrs > 0;
  for (int i = 0; !any && i < g; i++) any = w.ind.types[i] != MPS_GCTYPE_INDICATOR;
  if (!any) return 0;
  w.put(gfileprintf(w.file, "GENCONS\n"));
  int rc = 0;
  for (int i = 0; !rc && i < g; i++)
    if (w.ind.types[i] != MPS_GCTYPE_INDICATOR) rc = writegenconstr(w, i, w.ind.types[i]);
  for (int i = 0; !rc && i < pd->numnlconstrs; i++) rc = writenlrecord(w, pd->nlconstrs[i]);
  return rc;
}

int mpswritescenarios(MpsWriter &w) {
  const ProblemData *pd = w.pd;
  if (pd->numscen <= 0) return 0;
  w.put(gfileprintf(w.file, "%s %d\n", "SCENARIOS", pd->numscen));
  int rc = 0;
  // Within a scenario the order is name, objective, right-hand sides, bounds. The first error ends
  // the loop and is returned.
  for (int s = 0; !rc && s < pd->numscen; s++) {
    rc = scenarioname(w, s);
    if (!rc) rc = scenobj(w, s);
    if (!rc) rc = scenrhs(w, s);
    if (!rc) rc = scenbounds(w, s);
  }
  return rc;
}

int writenlexpr(Model *model, GFile *file, char *buf, const char *resname, char sense, int nnodes, const int *opcode,
                const double *data, const int *parent) {
  bool ok = true;
  // A failed print is remembered while writing goes on, and becomes the return code at the end. An
  // unknown opcode or a failed name lookup returns at once.
  auto put = [&ok](int r) { ok = ok && r >= 0; };
  if (sense == ' ') {
    put(gfileprintf(file, "    %s\n", resname));
  } else {
    put(gfileprintf(file, "    %-10s", resname));
    put(gfileprintf(file, "    %c\n", sense));
  }
  for (int k = 0; k < nnodes; k++) {
    const char *op = opcodename(opcode[k]);
    if (!op) return TVK_ERROR_INVALID_ARGUMENT;
    put(gfileprintf(file, "    %-10s", op));
    // For a variable node the data entry is a column index stored as a double, so it is cast and
    // written as a name.
    if (opcode[k] == OPCODE_VARIABLE) {
      int rc = getvarname(model, static_cast<int>(data[k]), buf);
      if (rc) return rc;
      put(gfileprintf(file, "    %-10s", buf));
    } else if (std::isinf(data[k]) || std::isnan(data[k])) {
      put(gfileprintf(file, "    %-10g", data[k]));
    } else {
      char text[32];
      dbltostr(text, data[k]);
      put(gfileprintf(file, "    %-10s", text));
    }
    put(gfileprintf(file, "  %d\n", parent[k]));
  }
  return ok ? 0 : TVK_ERROR_FILE_WRITE;
}

int writefuncdata(GFile *file, char *buf, const char *yname, int type, int ncoef, const double *coef, double a) {
  bool ok = gfileprintf(file, "  %s\n", yname) >= 0;
  if (type == GC_EXPA || type == GC_LOGA || type == GC_POW || type == GC_SIGNPOW) {
    dbltostr(buf, a);
    // The print stands before "&& ok" so that it still runs after an earlier failure.
    ok = gfileprintf(file, "    %s\n", buf) >= 0 && ok;
  } else if (type == GC_POLY) {
    bool any = false;
    // coef[0] belongs to the highest power, ncoef - 1.
    for (int k = 0; k < ncoef; k++) {
      if (coef[k] == 0.0) continue;
      any = true;
      dbltostr(buf, coef[k]);
      ok = gfileprintf(file, "    %d  %s\n", ncoef - 1 - k, buf) >= 0 && ok;
    }
    // If every coefficient is zero, or there are none, a single zero constant term keeps the block
    // from having no terms.
    if (!any) ok = gfileprintf(file, "    0  0\n") >= 0 && ok;
  }
  return ok ? 0 : TVK_ERROR_FILE_WRITE;
}

}  // namespace tvk
