// Sections of the LP writer that follow the piecewise-linear objectives:
// general constraints (with nonlinear-constraint records) and scenarios.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/errors.h"
#include "io/lp.h"
#include "io/lpwrite.h"
#include "model/gcget.h"
#include "model/genconstr.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlrecord.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Upper limit of the function types that writenlrecord accepts; writegenconstr stops at
// GC_LOGISTIC instead.
constexpr int GC_SIGNPOW_TYPE = 19;
// Longest blank-free piece of the infix text that is copied; the word buffer in writenlexpr adds
// two bytes for a blank and the terminator.
constexpr size_t COMMENT_WORD_MAX = 998;

const char *functypename(int type) { return type == GC_SIGNPOW_TYPE ? "SIGNPOW" : genconstrtypename(type); }

// Reads w.name, so the caller must have formatted the name first. An empty name gives a label from
// the fallback and the index, such as " GC4:" for g = 4.
void gclabel(LpWriter &w, int g, const char *fallback) {
  if (w.name[0])
    w.out.printf(" %s:", w.name);
  else
    w.out.printf(" %s%d:", fallback, g);
}

// MAX, MIN, ABS, AND, OR and NORM.
int writesimple(LpWriter &w, int g, int type) {
  int res = -1, n = 0;
  double con = 0.0;
  int *vars = nullptr;
  int rc = fetchoperands(w.model, g, type, &res, &n, &vars, &con);
  // The guard takes vars before rc is tested, so an array left behind by a failed fetch is covered
  // too.
  EnvGuard guard(w.env, vars);
  if (rc) return rc;
  gclabel(w, g, "GC");
  LpOut &o = w.out;
  if (type == GC_NORM) {
    // For a norm, con is the order. The MPS parser stores the infinite order as 1e100, which is
    // why the test is against that value and not LP_INF.
    if (con >= 1e100)
      o.printf(" %s = %s ( Inf ) (", w.col[res], genconstrtypename(type));
    else
      o.printf(" %s = %s ( %.0f ) (", w.col[res], genconstrtypename(type), con);
  } else {
    o.printf(" %s = %s (", w.col[res], genconstrtypename(type));
  }
  for (int k = 0; k < n; k++) o.printf(k + 1 < n ? " %s ," : " %s", w.col[vars[k]]);
  // The constant with its sign, so that it never reads as a column's name.
  if ((type == GC_MAX && con > -LP_INF) || (type == GC_MIN && con < LP_INF))
    o.printf(n > 0 ? " , %s%s" : " %s%s", con < 0 ? "" : "+", lpval(w, con));
  o.put(" )\n");
  return 0;
}

// The expression in infix as a comment, then the statement itself.
int writenlexpr(LpWriter &w, int g, const char *fallback, int res, bool withsense, char sense, int nnodes,
                const int *opcode, const double *data, const int *parent) {
  LpOut &o = w.out;
  char *infix = nullptr;
  // The infix text is built before anything is written, so a failure here leaves no half-written
  // statement.
  int rc = exprtostring(w.env, w.model, "", -1, nnodes, opcode, data, parent, &infix);
  if (rc) return rc;
  o.put("\\ ");
  if (withsense)
    o.printf("%s %c= ", w.col[res], sense);
  else
    o.printf("%s = ", w.col[res]);
  o.linelen = 3;
  for (char *p = infix; *p;) {
    size_t len = std::strcspn(p, " ");
    char word[COMMENT_WORD_MAX + 2];
    // An overlong piece ends the comment with a placeholder; the statement below is still written
    // in full.
    if (len > COMMENT_WORD_MAX) {
      o.put("<omitted comment>");
      break;
    }
    std::memcpy(word, p, len);
    word[len] = ' ';
    word[len + 1] = '\0';
    // A line end inside a name would close the comment and leave the rest of the text to be read
    // as LP input, so it becomes a blank.
    for (size_t k = 0; k < len; k++)
      if (word[k] == '\n') word[k] = ' ';
    // With a count of 70, a word of 4 characters gives 75 and stays, while one of 5 gives 76 and
    // moves on. The new line needs its own backslash to remain a comment.
    if (o.linelen >= 3 && o.linelen + static_cast<int>(len) + 1 >= 76) {
      o.put("\n\\ ");
      o.linelen = 3;
    }
    o.put(word, len + 1);
    o.linelen += static_cast<int>(len) + 1;
    p += len;
    while (*p == ' ') p++;
  }
  o.put("\n");
  // Freed ahead of the opcode loop, whose early return then has nothing to release.
  envfree(w.env, infix);
  gclabel(w, g, fallback);
  // The sense travels as the option value: -2 for '=', -3 for '<' and -4 for the rest, the same
  // codes that writenlrecord prints and nlblock of the MPS parser stores.
  if (withsense) o.printf(" ( %s=%d )", "FuncNonlinear", sense == '=' ? -2 : sense == '<' ? -3 : -4);
  o.printf(" %s = NL : ", w.col[res]);
  // Each node becomes a triple of opcode name, operand and parent index, in array order, since the
  // parents refer to positions in that order.
  for (int k = 0; k < nnodes; k++) {
    const char *op = opcodename(opcode[k]);
    if (!op) return TVK_ERROR_INVALID_ARGUMENT;
    const char *operand;
    char text[64];
    if (opcode[k] == OP_VARIABLE) {
      // For a variable node the double holds a column index.
      operand = w.col[static_cast<int>(data[k])];
    } else if (!std::isfinite(data[k])) {
      // Infinities and NaN bypass lpval and are printed by "%g".
      std::snprintf(text, sizeof text, "%g", data[k]);
      operand = text;
    } else {
      operand = lpval(w, data[k]);
    }
    o.printf("( %s , %s , %d )%s", op, operand, parent[k], k + 1 < nnodes ? " " : "");
  }
  o.put("\n");
  return 0;
}

int writegcpwl(LpWriter &w, int g) {
  int xv = -1, yv = -1, n = 0;
  double *x = nullptr, *y = nullptr;
  int rc = getgenconstrpwl(w.model, g, &xv, &yv, &n, &x, &y);
  if (rc) return rc;
  gclabel(w, g, "GC");
  w.out.printf(" %s = PWL ( %s ) : ", w.col[yv], w.col[xv]);
  for (int k = 0; k < n; k++) {
    // Both texts are live in one printf call, so y goes to num2 while lpval fills num.
    lpvaluestr(w.num2, y[k]);
    w.out.printf(k + 1 < n ? "(%s, %s) " : "(%s, %s)", lpval(w, x[k]), w.num2);
  }
  w.out.put("\n");
  return 0;
}

// The function part " y = TYPE ( ... )" of a function constraint.
void writefunc(LpWriter &w, int type, int x, int y, double a, int ncoef, const double *coef) {
  LpOut &o = w.out;
  o.printf(" %s =", w.col[y]);
  const char *tname = functypename(type);
  if (type == GC_POLY) {
    o.put(" POLY (");
    bool any = false;
    for (int k = 0; k < ncoef; k++) {
      double c = coef[k];
      if (c == 0.0) continue;
      // Coefficients are stored from the highest power down. {2, 0, -1} gives power 2 for the
      // first, skips the zero, and ends with "- 1 x ^ 0".
      int power = ncoef - 1 - k;
      // The first term keeps the sign inside its number; later ones print the sign apart and the
      // absolute value after it.
      if (!any)
        o.printf(" %s %s ^ %d", lpval(w, c), w.col[x], power);
      else
        o.printf(" %s %s %s ^ %d", c < 0 ? "-" : "+", lpval(w, std::fabs(c)), w.col[x], power);
      any = true;
    }
    // Without a nonzero coefficient a zero term stands in, so the parentheses are not left empty.
    if (!any) o.printf(" 0 %s ^ %d", w.col[x], 0);
    o.put(" )");
  } else if (type == GC_EXPA) {
    o.printf(" %s ( %s ^ %s )", tname, lpval(w, a), w.col[x]);
  } else if (type == GC_LOGA) {
    // The base is joined to the keyword, as in LOG_10 for a = 10.
    o.printf(" LOG_%s ( %s )", lpval(w, a), w.col[x]);
  } else if (type == GC_POW || type == GC_SIGNPOW_TYPE) {
    o.printf(" %s ( %s ^ %s )", tname, w.col[x], lpval(w, a));
  } else {
    o.printf(" %s ( %s )", tname, w.col[x]);
  }
  o.put("\n");
}

int writegcfunc(LpWriter &w, int g, int type) {
  int xv = -1, yv = -1, ncoef = 0, pieces = 0, nonlinear = 0;
  double a = 0.0, length = 0.0, error = 0.0, ratio = 0.0;
  double *coef = nullptr;
  int rc = getgenconstrfunc(w.model, g, &xv, &yv, &a, &ncoef, &coef, &pieces, &length, &error, &ratio, &nonlinear);
  if (rc) return rc;
  gclabel(w, g, "GFC");
  LpOut &o = w.out;
  // Options are written where they differ from these values, compared exactly; with pieces = 5
  // alone the result is " ( FuncPieces=5 )".
  if (pieces != 0 || length != 0.01 || error != 0.001 || ratio != -1.0 || nonlinear != -1) {
    o.put(" (");
    if (pieces != 0) o.printf(" %s=%d", "FuncPieces", pieces);
    if (length != 0.01) o.printf(" %s=%s", "FuncPieceLength", lpval(w, length));
    if (error != 0.001) o.printf(" %s=%s", "FuncPieceError", lpval(w, error));
    if (ratio != -1.0) o.printf(" %s=%s", "FuncPieceRatio", lpval(w, ratio));
    if (nonlinear != -1) o.printf(" %s=%d", "FuncNonlinear", nonlinear);
    o.put(" )");
  }
  writefunc(w, type, xv, yv, a, ncoef, coef);
  return 0;
}

int writegenconstr(LpWriter &w, int g, int type) {
  // Comes first because each of the writers below prints its label from w.name.
  int rc = formatgenconstrname(w.model, g, w.name);
  if (rc) return rc;
  if (type < 0 || type > GC_LOGISTIC) return TVK_ERROR_INVALID_ARGUMENT;
  // Relies on the numbering: the operand-list types are those up to GC_NORM. Indicators are
  // filtered out by lpwritegencons, as no branch here singles them out.
  if (type <= GC_NORM) return writesimple(w, g, type);
  if (type == GC_NL) {
    int res = -1, n = 0;
    int *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    if ((rc = getgenconstrnl(w.model, g, &res, &n, &op, &data, &parent))) return rc;
    return writenlexpr(w, g, "GC", res, false, '=', n, op, data, parent);
  }
  if (type == GC_PWL) return writegcpwl(w, g);
  return writegcfunc(w, g, type);
}

int writenlrecord(LpWriter &w, int index, const NlConstr *rec) {
  formatnlconstrname(rec, w.name);
  // Expression records share the statement form of NL constraints but carry a sense; the others
  // hold a single function and go through writefunc.
  if (nlconstrisexpr(rec)) {
    int n = 0;
    int *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    int rc = getexprarrays(nlconstrexpr(rec), &n, &op, &data, &parent);
    if (rc) return rc;
    return writenlexpr(w, index, "GC", nlconstrresvar(rec), true, nlconstrsense(rec), n, op, data, parent);
  }
  int type = 0, res = -1, arg = -1, ncoef = 0;
  char s = '=';
  double a = 0.0;
  double *coef = nullptr;
  int rc = getnlconstrdata(rec, &type, &s, &res, &arg, &a, &ncoef, &coef);
  if (rc) return rc;
  if (type < GC_POLY || type > GC_SIGNPOW_TYPE) return TVK_ERROR_INVALID_ARGUMENT;
  gclabel(w, index, "NLC");
  w.out.printf(" ( %s=%d )", "FuncNonlinear", s == '<' ? -3 : s == '>' ? -4 : -2);
  writefunc(w, type, arg, res, a, ncoef, coef);
  return 0;
}

// ---------------------------------------------------------------------------
// Scenarios.

int scenobj(LpWriter &w, int s) {
  return scenvaluechanges(w.env, w.pd->scenobj, s, [&](bool first, int j, double v) {
    // The header waits for the first change, so a scenario that leaves the objective alone gets no
    // objective part.
    if (first) w.out.put(w.sense > 0 ? "Minimize\n" : "Maximize\n");
    w.out.printf(" %s %s\n", w.col[j], lpval(w, v));
    return 0;
  });
}

int scenrhs(LpWriter &w, int s) {
  return scenvaluechanges(w.env, w.pd->scenrhs, s, [&](bool first, int i, double v) {
    if (first) w.out.put("Subject To\n");
    // The sense comes from the base model, as a scenario replaces just the right-hand side value.
    char sense = w.pd->sense[i];
    int rc = getconstrname(w.model, i, w.name);
    if (!rc) w.out.printf(" %s: %s %s\n", w.name, sense == '<' ? "<=" : sense == '>' ? ">=" : "=", lpval(w, v));
    return rc;
  });
}

const char *lowertext(LpWriter &w, double l) { return l <= -LP_INF ? "-infinity" : lpval(w, l); }

// Uses num2, whereas lowertext uses num, so a range line can print both bounds in one call.
const char *uppertext(LpWriter &w, double u) {
  if (u >= LP_INF) return "infinity";
  lpvaluestr(w.num2, u);
  return w.num2;
}

void scencolumn(LpWriter &w, int j, bool hasl, double l, bool hasu, double u) {
  const char *n = w.col[j];
  if (hasl && hasu) {
    // The free test precedes the others so that two infinite bounds are not written as a range;
    // equal bounds collapse to "x = v".
    if (l <= -LP_INF && u >= LP_INF)
      w.out.printf(" %s free\n", n);
    else if (l == u)
      w.out.printf(" %s = %s\n", n, lpval(w, l));
    else
      w.out.printf(" %s <= %s <= %s\n", lowertext(w, l), n, uppertext(w, u));
  } else if (hasu) {
    w.out.printf(" %s <= %s\n", n, uppertext(w, u));
  } else {
    w.out.printf(" %s >= %s\n", n, lowertext(w, l));
  }
}

int scenbounds(LpWriter &w, int s) {
  bool header = false;
  return scenboundchanges(w.env, w.pd->scenlb, w.pd->scenub, s, [&](int j, bool hasl, double l, bool hasu, double u) {
    if (!header) w.out.put("Bounds\n");
    header = true;
    scencolumn(w, j, hasl, l, hasu, u);
    return 0;
  });
}

}  // namespace

int lpwritegencons(LpWriter &w) {
  const ProblemData *pd = w.pd;
  int g = pd->numgenconstrs;
  bool any = pd->numnlconstrs > 0;
  // Indicators do not count here, so a model whose general constraints are all of type 7 and that
  // has no nonlinear records gets no header.
  for (int i = 0; !any && i < g; i++) any = w.gctypes[i] != LP_GCTYPE_INDICATOR;
  if (!any) return 0;
  w.out.put("General Constraints\n");
  int rc = 0;
  for (int i = 0; !rc && i < g; i++)
    if (w.gctypes[i] != LP_GCTYPE_INDICATOR) rc = writegenconstr(w, i, w.gctypes[i]);
  for (int i = 0; !rc && i < pd->numnlconstrs; i++) rc = writenlrecord(w, i, pd->nlconstrs[i]);
  return rc;
}

int lpwritescenarios(LpWriter &w) {
  const ProblemData *pd = w.pd;
  int rc = 0;
  for (int s = 0; !rc && s < pd->numscen; s++) {
    // A missing name, or one that lplabelname refuses, is replaced by the scenario's index, so the
    // first becomes "Scenario 0".
    const char *name = !w.nonames && pd->scennames ? pd->scennames[s] : nullptr;
    if (name && lplabelname(name, LP_LABELMAX))
      w.out.printf("Scenario %s\n", name);
    else
      w.out.printf("Scenario %d\n", s);
    if (!(rc = scenobj(w, s)) && !(rc = scenrhs(w, s))) rc = scenbounds(w, s);
  }
  return rc;
}

}  // namespace tvk
