/*
 * Logs numerical diagnostics of a model in four reports: coefficient ranges with warnings, the
 * violations of a given point, very large bounds in product and nonlinear terms, and the
 * solution-quality summary behind TVKprintquality. The first two gather their numbers into plain
 * arrays and structs and then log from them. The violation report and constrnamebyindex share one
 * constraint numbering (rows, quadratic, bilinear, SOS, general, nonlinear), so a change to the
 * block order must be made in both. The quality summary instead reads violations and indices
 * through the public attribute functions and turns constraint indices into names with
 * constrnamebyindex.
 */
#include "env/qualityreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/qualattrs.h"
#include "env/quality.h"
#include "model/gceval.h"
#include "model/gcstats.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Largest and smallest magnitude of a group; empty while min is 1e100.
struct Span {
  double max = 0.0;
  double min = 1e100;
  void add(double v) {
    // Zero counts as a value: it pulls min down to 0 and makes the group exist, so a caller that
    // wants nonzero magnitudes has to filter before adding.
    v = std::fabs(v);
    max = std::max(max, v);
    min = std::min(min, v);
  }
  bool exists() const { return min < 1e100; }
};

// Orders of magnitude between the largest and the smallest value.
double logrange(double max, double min) { return std::log10(max + 1e-10) - std::log10(min + 1e-10); }

// ---- Coefficient statistics ---------------------------------------------

// The slots of computecoeffstats.
enum {
  // computecoeffstats fills the array by position, so these slots cannot be reordered here alone.
  // Each maximum is followed by its minimum, and ST_COUNT sizes the arrays handed to that
  // function.
  ST_MAXOBJ, ST_MINOBJ, ST_MAXQOBJ, ST_MINQOBJ, ST_MAXRHS, ST_MINRHS, ST_MAXBOUND, ST_MINBOUND,
  ST_MAXCOEFF, ST_MINCOEFF, ST_MAXQC, ST_MINQC, ST_MAXQCL, ST_MINQCL, ST_MAXQCRHS, ST_MINQCRHS, ST_COUNT
};

// The ranges beyond the sixteen statistics.
struct ExtraRanges {
  Span pwlobjx, pwlobjy;    // middle breakpoints of piecewise-linear objectives
  Span pwlconx, pwlcony;    // interior points of PWL constraints
  Span maxconst, minconst;  // constants of MAX and MIN constraints
  Span indcoef, indrhs;     // indicator coefficients and right-hand sides
  Span nlconst;             // constants of nonlinear constraints
};

// Wraps a pair that genconstrcoefstats wrote, taking the values as they are; a pair whose minimum
// is still 1e100 becomes an empty span.
Span spanof(const double *pair) {  // largest, then smallest
  Span s;
  s.max = pair[0];
  s.min = pair[1];
  return s;
}

// Leaves out the first and last breakpoint of each column, which only fix the outer ends of the
// function. A column with pwlbeg 10 and four points contributes entries 11 and 12; one with two
// points or fewer contributes nothing.
void pwlobjmiddle(const ProblemData *pd, Span *x, Span *y) {
  if (pd->numpwl <= 0 || !pd->pwlcount || !pd->pwlbeg) return;
  for (int j = 0; j < pd->numvars; j++) {
    int cnt = pd->pwlcount[j];
    for (int k = pd->pwlbeg[j] + 1; cnt > 2 && k < pd->pwlbeg[j] + cnt - 1; k++) {
      x->add(pd->pwlx[k]);
      y->add(pd->pwly[k]);
    }
  }
}

// Spans start empty, so a kind of term the model lacks stays empty and is neither printed nor
// warned about later. The one error that can come back is that of nlconstantrange.
int extraranges(Model *model, ExtraRanges *r) {
  const ProblemData *pd = model->pdata;
  if (!pd) return 0;
  pwlobjmiddle(pd, &r->pwlobjx, &r->pwlobjy);
  if (pd->numgenconstrs > 0) {
    // Six pairs of maximum and minimum, unpacked below in the order x, y, MAX, MIN, indicator
    // coefficient, indicator right-hand side.
    double g[12];
    genconstrcoefstats(model, g);
    r->pwlconx = spanof(&g[0]);
    r->pwlcony = spanof(&g[2]);
    r->maxconst = spanof(&g[4]);
    r->minconst = spanof(&g[6]);
    r->indcoef = spanof(&g[8]);
    r->indrhs = spanof(&g[10]);
  }
  if (hasnlconstr(model)) return nlconstantrange(model, &r->nlconst.max, &r->nlconst.min);
  return 0;
}

void rangeline(Env *env, const char *label, double min, double max) {
  // One significant digit is enough for an order of magnitude: 12345 prints as 1e+04.
  logprintf(env, "  %s [%.0e, %.0e]\n", label, min, max);
}

// Matrix, objective, bounds and right-hand side lines appear for any model. The quadratic lines
// are tied to a nonzero maximum, and the others to a span that received a value.
void printranges(Env *env, const double *s, const ExtraRanges &r) {
  rangeline(env, "Matrix range    ", s[ST_MINCOEFF], s[ST_MAXCOEFF]);
  if (s[ST_MAXQC] != 0.0) rangeline(env, "QMatrix range   ", s[ST_MINQC], s[ST_MAXQC]);
  if (s[ST_MAXQCL] != 0.0) rangeline(env, "QLMatrix range  ", s[ST_MINQCL], s[ST_MAXQCL]);
  rangeline(env, "Objective range ", s[ST_MINOBJ], s[ST_MAXOBJ]);
  if (s[ST_MAXQOBJ] != 0.0) rangeline(env, "QObjective range", s[ST_MINQOBJ], s[ST_MAXQOBJ]);
  rangeline(env, "Bounds range    ", s[ST_MINBOUND], s[ST_MAXBOUND]);
  rangeline(env, "RHS range       ", s[ST_MINRHS], s[ST_MAXRHS]);
  if (s[ST_MAXQCRHS] != 0.0) rangeline(env, "QRHS range      ", s[ST_MINQCRHS], s[ST_MAXQCRHS]);
  // The x and y lines are printed as a pair or not at all.
  if (r.pwlobjx.exists() && r.pwlobjy.exists()) {
    rangeline(env, "PWLObj x range  ", r.pwlobjx.min, r.pwlobjx.max);
    rangeline(env, "PWLObj obj range", r.pwlobjy.min, r.pwlobjy.max);
  }
  if (r.pwlconx.exists() && r.pwlcony.exists()) {
    rangeline(env, "PWLCon x range  ", r.pwlconx.min, r.pwlconx.max);
    rangeline(env, "PWLCon y range  ", r.pwlcony.min, r.pwlcony.max);
  }
  if (r.indrhs.exists()) rangeline(env, "GenCon rhs range", r.indrhs.min, r.indrhs.max);
  if (r.indcoef.exists()) rangeline(env, "GenCon coe range", r.indcoef.min, r.indcoef.max);
  if (r.maxconst.exists() || r.minconst.exists())
    rangeline(env, "GenCon const rng", std::min(r.maxconst.min, r.minconst.min),
              std::max(r.maxconst.max, r.minconst.max));
  if (r.nlconst.exists()) rangeline(env, "NLCon coe range ", r.nlconst.min, r.nlconst.max);
}

// Logs the warnings in their order and counts them.
struct Warner {
  Env *env;
  int count = 0;
  // With a subject, text is used as the format and must hold exactly one %s for it. Without one,
  // text is printed literally, so a percent sign in it would do no harm.
  void operator()(const char *text, const char *subject = nullptr) {
    if (subject)
      logprintf(env, text, subject);
    else
      logprintf(env, "%s", text);
    count++;
  }
};

// The three texts about large middle points of piecewise-linear functions.
void pwlwarning(Warner &warn, const Span &x, const Span &y, const char *what) {
  if (!x.exists() || !y.exists()) return;
  // At most one of the three texts is logged, so a function that is large in both directions adds
  // one to the count and not two.
  bool bigx = x.max > 1e7, bigy = y.max > 1e7;
  if (bigx && bigy)
    warn("Warning: Model contains large x and y values for middle points of %s\n", what);
  else if (bigx)
    warn("Warning: Model contains large x values for middle points of %s\n", what);
  else if (bigy)
    warn("Warning: Model contains large y values for middle points of %s\n", what);
}

void qconstrwarnings(Warner &warn, const ProblemData *pd, const double *s) {
  // pd serves only to choose singular or plural; a null pd gives the plural.
  const char *subject = pd && pd->numqconstrs == 1 ? "Quadratic constraint contains" : "Quadratic constraints contain";
  if (s[ST_MAXQC] != 0.0) {
    // The range is tested before the size, so a wide range hides the text about large
    // coefficients. Quadratic coefficients are called wide from 10 orders of magnitude, linear
    // ones from 12.
    if (logrange(s[ST_MAXQC], s[ST_MINQC]) >= 10)
      warn("Warning: %s large coefficient range\n", subject);
    else if (s[ST_MAXQC] > 1e8)
      warn("Warning: %s large coefficients\n", subject);
  }
  if (logrange(s[ST_MAXQCL], s[ST_MINQCL]) >= 12)
    warn("Warning: %s large coefficient range on linear part\n", subject);
  else if (s[ST_MAXQCL] > 1e8)
    warn("Warning: %s large coefficients on linear part\n", subject);
  if (s[ST_MAXQCRHS] > 1e9) warn("Warning: Model contains large rhs on quadratic constraints\n");
}

// Returns the number of warnings logged, which printcoefstats uses to decide whether its closing
// advice is worth printing.
int printwarnings(Model *model, const double *s, const ExtraRanges &r) {
  Warner warn{model->env};
  // Example: a maximum of 1e5 with a minimum of 1e-8 spans almost 13 orders and gets the range
  // text, although 1e5 alone is far below the 1e8 limit for the size text.
  if (logrange(s[ST_MAXCOEFF], s[ST_MINCOEFF]) >= 12)
    warn("Warning: Model contains large matrix coefficient range\n");
  else if (s[ST_MAXCOEFF] > 1e8)
    warn("Warning: Model contains large matrix coefficients\n");
  if (s[ST_MAXOBJ] > 1e9) warn("Warning: Model contains large objective coefficients\n");
  if (s[ST_MAXRHS] > 1e9) warn("Warning: Model contains large rhs\n");
  if (s[ST_MAXBOUND] > 1e9) warn("Warning: Model contains large bounds\n");
  qconstrwarnings(warn, model->pdata, s);
  if (s[ST_MAXQOBJ] != 0.0) {
    if (logrange(s[ST_MAXQOBJ], s[ST_MINQOBJ]) >= 10)
      warn("Warning: Model contains large quadratic objective coefficient range\n");
    else if (s[ST_MAXQOBJ] > 1e8)
      warn("Warning: Model contains large quadratic objective coefficients\n");
  }
  pwlwarning(warn, r.pwlobjx, r.pwlobjy, "PWL objective");
  pwlwarning(warn, r.pwlconx, r.pwlcony, "PWL constraints");
  if (r.indrhs.exists() && r.indrhs.max > 1e9) warn("Warning: Model contains large rhs on indicator constraints\n");
  if (r.indcoef.exists() && logrange(r.indcoef.max, r.indcoef.min) >= 12)
    warn("Warning: Model contains large coefficient range on indicator constraints\n");
  if (r.maxconst.exists() && r.maxconst.max > 1e9)
    warn("Warning: Model contains large constants on general MAX constraints\n");
  if (r.minconst.exists() && r.minconst.max > 1e9)
    warn("Warning: Model contains large constants on general MIN constraints\n");
  if (r.nlconst.exists() && r.nlconst.max > 1e6)
    warn("Warning: Model contains large constants in nonlinear constraints\n");
  return warn.count;
}

}  // namespace

// Mode 0 runs computecoeffstats and returns its code without logging the ranges; mode 2 changes
// the heading to say the numbers are those after scaling; other modes get the plain heading. A
// model with async set returns 0 before anything is computed.
int printcoefstats(Model *model, int mode) {
  if (model->async) return 0;
  double s[ST_COUNT];
  int rc = computecoeffstats(model, s);
  if (rc || mode == 0) return rc;
  ExtraRanges r;
  // Collected before the heading is logged, so an error here does not leave a half-printed report.
  if ((rc = extraranges(model, &r))) return rc;
  Env *env = model->env;
  logprintf(env, mode == 2 ? "Coefficient statistics after scaling:\n" : "Coefficient statistics:\n");
  printranges(env, s, r);
  // The advice names NumericFocus, so it is dropped once the user has moved that parameter away
  // from 0.
  if (printwarnings(model, s, r) > 0 && env->NumericFocus == 0)
    logprintf(env,
              "         Consider reformulating model or setting NumericFocus parameter\n"
              "         to avoid numerical issues.\n");
  return 0;
}

// ---- Violations of a point ----------------------------------------------

namespace {

// The measures of one point. The constraint maximum covers every kind of
// constraint in the index space of constrnamebyindex; its sum covers the
// linear rows only.
struct Measures {
  double constr = 0.0, constrsum = 0.0;
  int constrindex = -1;
  double qconstr = 0.0;  // the larger of the quadratic and bilinear maxima
  double bound = 0.0, boundsum = 0.0;
  int boundindex = -1;
  double integ = 0.0, intsum = 0.0;
  int intindex = -1;
  double intmagnitude = 0.0;  // largest |x| of an integer-typed variable
  double sos = 0.0, gen = 0.0, nl = 0.0;
  bool genfunction = false;   // the worst general constraint is a function constraint
  // The strict comparison keeps the first index on a tie and leaves the index at -1 when nothing
  // is violated. Blocks are measured in index order, so the lowest index wins among equal
  // violations.
  void raise(double v, int index) {
    if (v > constr) {
      constr = v;
      constrindex = index;
    }
  }
};

// The problem data the evaluation routines measure (env/quality.h).
const ProblemData *evaluated(const Model *model) { return model->pdata; }

// Expects the slack as right-hand side minus activity in the user's sign. A '<' row with
// right-hand side 10 and activity 12 has slack -2 and violation 2; a '>' row with right-hand side
// 10 and activity 7 has slack 3 and violation 3. Any sense other than '=' and '<' is handled as
// '>'.
double rowviolation(char sense, double slack) {
  if (sense == '=') return std::fabs(slack);
  return sense == '<' ? std::max(0.0, -slack) : std::max(0.0, slack);
}

int measurerows(Model *model, const ProblemData *pd, const double *x, Measures *m) {
  int rows = pd->numconstrs;
  if (rows <= 0) return 0;
  double *slack = envalloc<double>(model->env, static_cast<size_t>(rows));
  if (!slack) return TVK_ERROR_OUT_OF_MEMORY;
  // The final 1 asks for '>' rows in the user's sign. With 0 their slack would come in the sign of
  // the stored, negated row, and rowviolation would report satisfied rows as violated.
  int rc = computeslack(model, x, slack, 1);
  for (int i = 0; !rc && i < rows; i++) {
    double v = rowviolation(pd->sense[i], slack[i]);
    m->constrsum += v;
    m->raise(v, i);
  }
  envfree(model->env, slack);
  return rc;
}

// Quadratic and bilinear constraints, indexed after the rows.
int measurequadratic(Model *model, const ProblemData *pd, const double *x, Measures *m) {
  double q = 0.0, b = 0.0;
  int qk = -1, bk = -1, rc = 0;
  if (pd->numqconstrs > 0 && (rc = maxqconstrvio(model, x, &q, &qk))) return rc;
  if (pd->numbilinear > 0 && (rc = maxbilinearvio(model, x, &b, &bk))) return rc;
  // An index of -1 means no positive violation and must be skipped, since adding it to the offset
  // would name the last element of the block before. With 3 rows and 2 quadratic constraints,
  // bilinear constraint 0 gets index 5.
  if (qk >= 0) m->raise(q, pd->numconstrs + qk);
  if (bk >= 0) m->raise(b, pd->numconstrs + pd->numqconstrs + bk);
  m->qconstr = std::max(q, b);
  return 0;
}

// Missing arrays fall back to a continuous variable with lower bound 0 and no upper bound. Nothing
// is allocated or called that could fail, hence no return code.
void measurevars(const ProblemData *pd, const double *x, Measures *m) {
  for (int j = 0; j < pd->numvars; j++) {
    char type = pd->vtype ? pd->vtype[j] : 'C';
    double v = 0.0;
    double lb = pd->lb ? pd->lb[j] : 0.0, ub = pd->ub ? pd->ub[j] : 1e30;
    // Bounds at or beyond 1e30 in magnitude mean infinity and are not measured.
    if (lb > -1e30 && lb - x[j] > v) v = lb - x[j];
    if (ub < 1e30 && x[j] - ub > v) v = x[j] - ub;
    // Semi-continuous and semi-integer variables may also be zero, so the distance to zero
    // competes with the distance to the bounds. With bounds 2 and 10, x = 0.5 misses the lower
    // bound by 1.5 but zero by 0.5, and 0.5 is counted; x = 0 counts as no violation.
    if (type == 'S' || type == 'N') v = std::min(v, std::fabs(x[j]));
    m->boundsum += v;
    if (v > m->bound) {
      m->bound = v;
      m->boundindex = j;
    }
    // Types 'C' and 'S' carry no integrality requirement; all others, 'N' included, go on to the
    // test below.
    if (type == 'C' || type == 'S') continue;
    // Distance to the nearest integer, so never more than 0.5: 2.9 rounds to 3 and gives 0.1.
    double frac = std::fabs(x[j] - std::floor(x[j] + 0.5));
    m->intsum += frac;
    if (frac > m->integ) {
      m->integ = frac;
      m->intindex = j;
    }
    m->intmagnitude = std::max(m->intmagnitude, std::fabs(x[j]));
  }
}

// SOS, general and nonlinear constraints, indexed after the bilinear ones.
int measureothers(Model *model, const ProblemData *pd, const double *x, Measures *m) {
  int base = pd->numconstrs + pd->numqconstrs + pd->numbilinear;
  for (int k = 0; k < pd->numsos; k++) {
    double v = 0.0;
    // Null bounds leave x unclipped, so the SOS is judged on the point as given.
    if (int rc = sosvio(model, x, nullptr, nullptr, k, &v)) return rc;
    m->sos = std::max(m->sos, v);
    // SOS, general and nonlinear violations also enter the overall constraint maximum, so one bad
    // general constraint can raise two warnings in printviolationwarnings.
    m->raise(v, base + k);
  }
  base += pd->numsos;
  if (pd->numgenconstrs > 0) {
    int k = -1;
    if (int rc = maxgenconstrviolation(model, x, &m->gen, &k)) return rc;
    if (k >= 0) m->raise(m->gen, base + k);
    // Same limit as the one printviolationhint applies to general constraints: with a
    // FeasibilityTol of 1e-6 the flag needs a violation above 1e-3. Smaller ones leave the flag
    // unset and so do not suppress that hint.
    if (k >= 0 && m->gen > 1000 * model->env->FeasibilityTol)
      m->genfunction = isgenfunctype(model->pdata->genconstrs[k]->type);
  }
  base += pd->numgenconstrs;
  if (pd->numnlconstrs > 0) {
    int k = -1;
    if (int rc = maxnlconstrviol(model, x, &m->nl, &k)) return rc;
    if (k >= 0) m->raise(m->nl, base + k);
  }
  return 0;
}

void printsummaryline(Model *model, const ProblemData *pd, const Measures &m) {
  // Buffers start as empty strings, so a kind the model lacks prints nothing through its %s.
  char sos[48] = "", gen[48] = "", nl[48] = "";
  if (pd->numsos > 0) std::snprintf(sos, sizeof sos, ", sos %.4e", m.sos);
  if (pd->numgenconstrs > 0) std::snprintf(gen, sizeof gen, ", genconstr %.4e", m.gen);
  if (pd->numnlconstrs > 0) std::snprintf(nl, sizeof nl, ", nlconstr %.4e", m.nl);
  if (pd->numqconstrs == 0 && pd->numbilinear == 0)
    logprintf(model->env, "Violations: const %.4e, bound %.4e, int %.4e%s%s%s\n", m.constr, m.bound, m.integ, sos, gen,
              nl);
  else
    logprintf(model->env, "Violations: const %.4e (qconstr = %.4e), bound %.4e, int %.4e%s%s%s\n", m.constr,
              m.qconstr, m.bound, m.integ, sos, gen, nl);
}

// Constraint, bound, general and nonlinear violations are compared with FeasibilityTol,
// integrality and SOS with IntFeasTol. The checks are independent, so several lines may appear for
// one point.
void printviolationwarnings(Model *model, const Measures &m) {
  Env *env = model->env;
  double feastol = env->FeasibilityTol, inttol = env->IntFeasTol;
  if (m.intmagnitude > 2e9)
    logprintf(env, "Warning: max integer variable value (%.4e) is larger than %d\n", m.intmagnitude, 2000000000);
  if (m.constr > feastol) logprintf(env, "Warning: max constraint violation (%.4e) exceeds tolerance\n", m.constr);
  if (m.bound > feastol) logprintf(env, "Warning: max bound violation (%.4e) exceeds tolerance\n", m.bound);
  if (m.integ > inttol) logprintf(env, "Warning: max integrality violation (%.4e) exceeds tolerance\n", m.integ);
  if (m.sos > inttol) logprintf(env, "Warning: max SOS violation (%.4e) exceeds tolerance\n", m.sos);
  if (m.gen > feastol) {
    logprintf(env, "Warning: max general constraint violation (%.4e) exceeds tolerance\n", m.gen);
    if (m.genfunction) {
      logprintf(env, "  Piecewise linearization of function constraints often causes big violation.\n");
      logprintf(env, env->Presolve != 0
                         ? "  Try to adjust the settings of the related parameters, such as FuncPieces.\n"
                         : "  Try turning presolve on to tighten the bounds of the functional variables.\n");
    }
  }
  if (m.nl > feastol) logprintf(env, "Warning: max nonlinear constraint violation (%.4e) exceeds tolerance\n", m.nl);
}

// A hint about the likely cause of large violations, from the coefficient
// statistics of the model.
int printviolationhint(Model *model, const ProblemData *pd, const Measures &m) {
  Env *env = model->env;
  // With presolve off, the fallback advice to turn it off would be pointless; with genfunction
  // set, the warnings have already given more specific advice.
  if (model->async || env->Presolve == 0 || m.genfunction) return 0;
  double big = 1000 * env->FeasibilityTol, bigint = 1000 * env->IntFeasTol;
  // Loosens the limit for the constraint maximum alone when quadratic or bilinear constraints
  // exist: at a FeasibilityTol of 1e-6 it rises from 1e-3 to 0.1.
  double factor = pd->numqconstrs > 0 || pd->numbilinear > 0 ? 100.0 : 1.0;
  if (!(m.constr > factor * big || m.bound > big || m.gen > big || m.nl > big || m.integ > bigint || m.sos > bigint))
    return 0;
  double s[ST_COUNT];
  if (int rc = computecoeffstats(model, s)) return rc;
  // Stays in place when none of the statistics below stands out.
  const char *cause = "model may be infeasible or unbounded - try turning presolve off";
  // The first match wins. A maximum of 5e6 with a minimum of 1e-3 passes this test but has a ratio
  // near 5e9, so the coefficient range is blamed, even if the bounds are large too. The 1e-10 in
  // the ratio avoids a division by zero.
  if (s[ST_MAXCOEFF] > 1e7)
    cause = "possibly due to large matrix coefficients";
  else if (s[ST_MAXCOEFF] / (s[ST_MINCOEFF] + 1e-10) > 1e9)
    cause = "possibly due to large matrix coefficient range";
  else if (s[ST_MAXBOUND] > 1e7)
    cause = "possibly due to large variable bounds";
  else if (s[ST_MAXRHS] > 1e7)
    cause = "possibly due to large right hand sides";
  logprintf(env, "         (%s)\n", cause);
  return 0;
}

void fillsummary(const Measures &m, ViolationSummary *v) {
  // Covers SOS, general and nonlinear violations as well, because constr was raised by each of
  // them.
  v->maxvio = std::max(m.bound, std::max(m.constr, m.integ));
  v->boundvio = m.bound;
  v->constrvio = m.constr;
  v->intvio = m.integ;
  v->boundviosum = m.boundsum;
  v->constrviosum = m.constrsum;
  v->intviosum = m.intsum;
  v->boundvioindex = m.boundindex;
  v->constrvioindex = m.constrindex;
  v->intvioindex = m.intindex;
}

}  // namespace

// Measures everything first, then logs either the one-line summary (warn zero) or the warnings and
// the hint. The summary may be null; it is filled last, so it stays untouched when there is no
// problem data or when an error is returned.
int printviolations(Model *model, const double *x, ViolationSummary *summary, int warn) {
  const ProblemData *pd = evaluated(model);
  if (!pd) return 0;
  Measures m;
  int rc = measurerows(model, pd, x, &m);
  if (!rc) rc = measurequadratic(model, pd, x, &m);
  if (!rc) measurevars(pd, x, &m);
  if (!rc) rc = measureothers(model, pd, x, &m);
  if (rc) return rc;
  if (!warn) {
    printsummaryline(model, pd, m);
  } else {
    printviolationwarnings(model, m);
    if ((rc = printviolationhint(model, pd, m))) return rc;
  }
  if (summary) fillsummary(m, summary);
  return 0;
}

// ---- Large bounds in product and nonlinear terms ------------------------

namespace {

// The largest bound magnitude of variable v, once per variable.
void largestbound(const ProblemData *pd, int v, char *seen, double *largest) {
  if (v < 0 || v >= pd->numvars || seen[v]) return;
  seen[v] = 1;
  double lb = pd->lb ? std::fabs(pd->lb[v]) : 0.0;
  double ub = pd->ub ? std::fabs(pd->ub[v]) : 0.0;
  *largest = std::max(*largest, std::max(lb, ub));
}

}  // namespace

int warnlargebounds(Model *model) {
  // Bounds are read from the presolved model, so they already include whatever presolve tightened.
  // Without a presolved model there is nothing to judge and nothing is logged.
  const Model *pre = model->presolved;
  const ProblemData *pd = pre ? pre->pdata : nullptr;
  if (!pd || pd->numvars <= 0) return 0;
  Env *env = model->env;
  // Shared by both loops, so a variable found in a bilinear constraint is counted under product
  // terms and not again under nonlinear ones.
  char *seen = envzalloc<char>(env, static_cast<size_t>(pd->numvars));
  if (!seen) return TVK_ERROR_OUT_OF_MEMORY;
  double product = 0.0, nonlinear = 0.0;
  for (int k = 0; k < pd->numbilinear; k++) {
    largestbound(pd, pd->bilinvar1[k], seen, &product);
    largestbound(pd, pd->bilinvar2[k], seen, &product);
  }
  for (int k = 0; k < pd->numnlconstrs; k++) {
    largestbound(pd, nlconstrresvar(pd->nlconstrs[k]), seen, &nonlinear);
    largestbound(pd, nlconstrargvar(pd->nlconstrs[k]), seen, &nonlinear);
  }
  envfree(env, seen);
  // One group is named at most, with nonlinear terms taking precedence when both reach 1e9.
  const char *terms = nonlinear >= 1e9 ? "nonlinear terms" : product >= 1e9 ? "product terms" : nullptr;
  if (!terms) return 0;
  logprintf(env, "Warning: Model contains variables with very large bounds participating\n");
  logprintf(env, "         in %s.\n", terms);
  if (env->Presolve != 0) logprintf(env, "         Presolve was not able to compute smaller bounds for these variables.\n");
  logprintf(env, "         Consider bounding these variables or reformulating the model.\n\n");
  return 0;
}

// ---- Names and the solution-quality report ------------------------------

namespace {

// Returns either the stored name itself or buf, so the result is valid only as long as both live.
// buf must hold CONSTRNAME_BUF characters.
const char *namedor(const char *name, char *buf, const char *fmt, int index) {
  if (name && name[0]) return name;
  std::snprintf(buf, CONSTRNAME_BUF, fmt, index);
  return buf;
}

const char *storedname(char *const *names, int k) { return names ? names[k] : nullptr; }

}  // namespace

// Subtracts one block size after another until k falls inside a block, so default names count
// within their kind. With 3 rows, 2 quadratic and 1 bilinear constraint, index 6 shrinks to 3, 1
// and then 0 and yields SOS0. A negative index or one past the last block gives null.
const char *constrnamebyindex(Model *model, int index, char *buf) {
  const ProblemData *pd = model->pdata;
  if (!pd || index < 0) return nullptr;
  int k = index;
  if (k < pd->numconstrs) return namedor(storedname(pd->constrnames, k), buf, "C%d", k);
  k -= pd->numconstrs;
  if (k < pd->numqconstrs) return namedor(storedname(pd->qconstrnames, k), buf, "QC%d", k);
  k -= pd->numqconstrs;
  if (k < pd->numbilinear) return namedor(storedname(pd->bilinnames, k), buf, "bilin%d", k);
  k -= pd->numbilinear;
  if (k < pd->numsos) return namedor(nullptr, buf, "SOS%d", k);
  k -= pd->numsos;
  if (k < pd->numgenconstrs) return namedor(pd->genconstrs[k]->name, buf, "GC%d", k);
  k -= pd->numgenconstrs;
  if (k < pd->numnlconstrs) {
    formatnlconstrname(pd->nlconstrs[k], buf);
    return buf;
  }
  return nullptr;
}

namespace {

// Assigned as a marker and never computed, so comparing doubles for exact equality with it is
// reliable.
constexpr double NOT_AVAILABLE = 1e101;

// A maximum violation and, when it is positive, the name of its element.
struct Worst {
  double value = 0.0;
  double scaled = 0.0;
  // May point into buf of the same object, so a copied Worst would still refer to the original's
  // buffer; pass it by reference.
  const char *name = nullptr;
  char buf[CONSTRNAME_BUF];
};

// Looks up a name only for a positive violation with a valid index; otherwise name stays null and
// worstline leaves out the parentheses. Variable names come from the VarName attribute, constraint
// names from constrnamebyindex.
int readworst(TVKmodel *h, const char *vio, const char *index, int isvar, Worst *w) {
  int rc = TVKgetdblattr(h, vio, &w->value);
  if (rc || w->value <= 0.0) return rc;
  int k = -1;
  if ((rc = TVKgetintattr(h, index, &k)) || k < 0) return rc;
  if (!isvar) {
    w->name = constrnamebyindex(reinterpret_cast<Model *>(h), k, w->buf);
    return 0;
  }
  char *name = nullptr;
  if ((rc = TVKgetstrattrelement(h, "VarName", k, &name))) return rc;
  w->name = name;
  return 0;
}

void worstline(Env *env, const char *label, const Worst &w, int scaled) {
  if (scaled)
    logprintf(env, "    %-15s : %.8e / %.8e", label, w.value, w.scaled);
  else
    logprintf(env, "    %-11s : %.8e", label, w.value);
  if (w.name) logprintf(env, " (%s)", w.name);
  logprintf(env, "\n");
}

int mipquality(TVKmodel *h, Env *env) {
  int solcount = 0;
  int rc = TVKgetintattr(h, "SolCount", &solcount);
  // -1 means a MIP without solutions and cannot be confused with an error code, as those are
  // positive; printquality turns it into success.
  if (rc || solcount < 1) return rc ? rc : -1;
  Worst bound, constr, integ;
  // All three are read before the first line is logged, so a failing attribute does not cut the
  // table short.
  if ((rc = readworst(h, "BoundVio", "BoundVioIndex", 1, &bound)) ||
      (rc = readworst(h, "ConstrVio", "ConstrVioIndex", 0, &constr)) ||
      (rc = readworst(h, "IntVio", "IntVioIndex", 1, &integ)))
    return rc;
  logprintf(env, "  Maximum violation:\n");
  worstline(env, "Bound", bound, 0);
  worstline(env, "Constraint", constr, 0);
  worstline(env, "Integrality", integ, 0);
  return 0;
}

// A dual measure, 1e101 when it is not available.
int readoptional(TVKmodel *h, const char *name, double *value) {
  int rc = TVKgetdblattr(h, name, value);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  if (rc) *value = NOT_AVAILABLE;
  return 0;
}

int continuousquality(TVKmodel *h, Env *env) {
  Worst bound, constr;
  int rc = readworst(h, "BoundVio", "BoundVioIndex", 1, &bound);
  // Read separately from the unscaled value, so it is shown even when that one is zero.
  if (!rc) rc = TVKgetdblattr(h, "BoundSVio", &bound.scaled);
  if (!rc) rc = readworst(h, "ConstrVio", "ConstrVioIndex", 0, &constr);
  if (!rc) rc = TVKgetdblattr(h, "ConstrSVio", &constr.scaled);
  if (rc) return rc;
  logprintf(env, "  Maximum violation (unscaled/scaled):\n");
  worstline(env, "Bound", bound, 1);
  worstline(env, "Constraint", constr, 1);
  // The trailing underscore is needed because compl is a reserved alternative token for ~ in C++.
  double dual = 0.0, dualscaled = 0.0, compl_ = 0.0;
  if ((rc = readoptional(h, "DualVio", &dual)) || (rc = readoptional(h, "DualSVio", &dualscaled)) ||
      (rc = readoptional(h, "ComplVio", &compl_)))
    return rc;
  // The line shows both values, so it is left out if either is missing.
  if (dual != NOT_AVAILABLE && dualscaled != NOT_AVAILABLE)
    logprintf(env, "    %-15s : %.8e / %.8e\n", "Dual", dual, dualscaled);
  if (compl_ != NOT_AVAILABLE) logprintf(env, "    %-15s : %.8e\n", "Complementarity", compl_);
  return 0;
}

// The heading is logged before the solution is looked at, so the message about missing information
// follows it, both for a MIP without solutions and for a real error. Only the latter is returned
// as a code.
int printquality(TVKmodel *h) {
  Model *model = reinterpret_cast<Model *>(h);
  Env *env = model->env;
  char *name = nullptr;
  int rc = TVKgetstrattr(h, "ModelName", &name);
  if (!rc) {
    if (name && name[0])
      logprintf(env, "Solution quality statistics for model '%s' :\n", name);
    else
      logprintf(env, "Solution quality statistics for unnamed model:\n");
    rc = ismip(model) ? mipquality(h, env) : continuousquality(h, env);
  }
  if (rc == 0) return 0;
  logprintf(env, "No solution information available.\n");
  return rc < 0 ? 0 : rc;  // -1: a MIP without solutions
}

}  // namespace

}  // namespace tvk

using namespace tvk;

TVK_API int TVKprintquality(TVKmodel *h) {
  // Must come first, since printquality casts the handle to Model and reads its environment. A
  // failed check returns without touching the model's error text.
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  rc = printquality(h);
  setmodelerrortext(reinterpret_cast<Model *>(h), rc);
  return rc;
}
