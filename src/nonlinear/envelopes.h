// Linear outer approximation of univariate function constraints
// y (sense) f(x): the envelope rows that hold for every graph point over a
// box, and the single tangent cut at a relaxation point.
//
// Rows live in four parallel slot arrays (xcoef, ycoef, relaxcoef, rhs)
// and read xcoef*x + ycoef*y + relaxcoef*r <= rhs, with r the relaxation
// column. A slot is active when relaxcoef is 0; the inactive placeholder is
// (1, 1, -1, 0). A constraint owns ENVEL_MAXSLOTS slots; routines that
// write rows take a slot cursor by address, write from it on and advance
// it, and never write beyond the last slot.
//
// Functions are given as (type, ncoef, coefs, a) exactly as funcvalue
// takes them (ncoef 0 and coefs null except for POLY). A side B of +1
// builds rows y <= line, -1 rows y >= line. A shift s means rows are
// computed for t = x + s and written in x. The work counter is optional
// (null: not counted).
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct NlConstr;
struct NlPoly;

constexpr int ENVEL_MAXSLOTS = 8;

// Convexity classes of a function over an interval.
enum EnvelClass : int {
  ENVCLASS_CONVEX = 0,
  ENVCLASS_CONCAVE = 1,
  ENVCLASS_MIXED = 2,       // SIN/COS beyond one half period; POLY with changing curvature
  ENVCLASS_INFLECTION = 3,  // exactly one inflection point inside
  ENVCLASS_POWPOLE = 4,     // POW with a negative integer exponent across 0
  ENVCLASS_TANPOLE = 5,     // TAN across a pole
  ENVCLASS_LINEAR = 10,     // linear or constant (degenerate)
};

// ---- Primitives ----

void enveldummyrow(double *xcoef, double *ycoef, double *relaxcoef, double *rhs);
// Tangent of side B at t = u; the placeholder when the slope lies outside
// [1e-6, 1e6] in magnitude or |rhs| > 1e20.
void enveltangentrow(int type, int side, int ncoef, const double *coefs, double *xcoef, double *ycoef,
                     double *relaxcoef, double *rhs, double u, double shift, double a);
// Secant of side B through (x1, f(x1)) and (x2, f(x2)), x1, x2 in t.
void envelsecantrow(int type, int side, int ncoef, const double *coefs, double *xcoef, double *ycoef,
                    double *relaxcoef, double *rhs, double x1, double x2, double shift, double a);
// *n equally spaced points from lo to hi (the last exactly hi); *n drops to
// 2 when the step is below 1e-5.
void envelgrid(int *n, double *out, double *work, double lo, double hi);
// k (at most 4) tangents of side B over [x1, x2]; inclleft/inclright say
// whether x1/x2 are tangent points themselves. One row when f is nearly
// linear over the interval.
void enveltangents(int k, int type, int side, int ncoef, const double *coefs, int *cursor, int inclleft,
                   int inclright, double x1, double x2, double shift, double a, double *xcoef, double *ycoef,
                   double *relaxcoef, double *rhs, double *work);
// Convexity class of f over [xlb, xub] (ylb, yub: bounds of y); types
// without a rule leave *cls untouched. poly is read for POLY only.
void envelclassify(const NlPoly *poly, int type, int *cls, double *work, double a, double ylb, double yub,
                   double xlb, double xub);
// Class of sin(x + phase) over [xlb, xub].
void envelclasssin(int *cls, double ylb, double yub, double xlb, double xub, double phase);
// +1 when f is concave left and convex right of its inflection point, -1
// for the reverse, 0 where it does not apply.
void envelorient(int type, int *orient, double x);

// The part [*lo, *hi] of [lb, ub] where tau <= |f'(x)| <= 1/tau; outputs
// untouched when there is no window for the parameter.
void envelslopewinexp(int type, double *lo, double *hi, double *work, double a, double tau, double lb, double ub);
void envelslopewinpow(double *lo, double *hi, double *work, double a, double tau, double lb, double ub);
void envelslopewinsignpow(double *lo, double *hi, double *work, double a, double tau, double lb, double ub);
// The same for any type (EXP, EXPA, LOG, LOGA, POW, TAN, LOGISTIC,
// SIGNPOW); other types leave the outputs untouched.
void envelslopewindow(int type, double *lo, double *hi, double *work, double a, double tau, double lb, double ub);
// Value range [*g, *f] (|f| within 1e8), the narrowed slope window
// [*wlo, *whi] and their hull [*hlo, *hhi]; all start as [xlb, xub].
void envelranges(int type, double *g, double *f, double *wlo, double *whi, double *hlo, double *hhi, double *work,
                 double a, double xlb, double xub);

// F(t; p), zero where the tangent at t passes through (p, f(p)), and
// dF/dt, in the scaled forms of each type (1e101 for other types).
double enveltouchfunc(int type, double t, double p, double a);
double enveltouchderiv(int type, double t, double p, double a);
// Newton's method for F(t; p) = 0 from start within [lo, hi]; 0, or 10014
// when it does not converge (*point is still written on the exhausted and
// flat cases).
int enveltouchpoint(int type, double *point, double start, double lo, double hi, double p, double a);
// Adjusts the Newton start *start for the bracket [lo, hi].
void enveltouchstart(int type, double *start, double a, double lo, double hi);

// ---- Rows by function type ----

// Reserves the slots of a constraint (flags[k] = 1, placeholders) and
// returns their count in *nslots.
void envelinitrows(const NlPoly *poly, int type, char sense, int *flags, double *xcoef, double *ycoef,
                   double *relaxcoef, double *rhs, double a, double ylb, double yub, double xlb, double xub,
                   int *nslots, double *work);
// Rows of EXP, EXPA, LOG, LOGA, POW, TAN, LOGISTIC, SIGNPOW.
void envelfuncrows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                   double *work, double a, double ylb, double yub, double xlb, double xub);
// Rows of a function concave over [xlb, xub]: tangents above, secant
// below.
void envelmonorows(int type, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                   double *work, double a, double xlb, double xub, double shift);
// Upper rows across one inflection point for orientation J, with the
// window end K and value-range end L of the touching side.
void envelinflectrows(int type, int orient, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                      int *cursor, double *work, double a, double xlb, double xub, double shift, double K, double L);
// Upper rows of sin(x + phase).
void envelsinrows(double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor, double *work,
                  double ylb, double yub, double xlb, double xub, double phase);
void envelsinconstr(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                    double *work, double ylb, double yub, double xlb, double xub);
void envelcosconstr(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                    double *work, double ylb, double yub, double xlb, double xub);

// ---- Polynomial helpers ----

// A point t in the open interval (lo, hi) whose tangent to
// q(x) = c[0] x^4 + c[1] x^3 + c[2] x^2 passes through (p, q(p)): writes
// the first such solution and returns its index in the ascending list;
// otherwise leaves *t and returns the number of solutions.
int nlpolytangentpoint(const double *c, double *t, double *work, double p, double lo, double hi);
// Rows of y = slope*x + intercept for a sense ('<' upper, '>' lower, '='
// upper then lower).
void addlinerows(char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs, int *cursor,
                 double *work, double slope, double intercept);
// Folds the envelopes of the monomials of degree 5 and above into the
// nwritten rows already written; returns n - 5 (0 for n <= 5).
int addmonomialrows(char sense, int n, const double *c, int nwritten, double *xcoef, double *ycoef,
                    double *relaxcoef, double *rhs, double ylb, double yub, double xlb, double xub, double *work);
// Rows of a POLY constraint y (sense) P(x).
void envelpolyrows(const NlPoly *poly, char sense, double *xcoef, double *ycoef, double *relaxcoef, double *rhs,
                   int *cursor, double *work, double ylb, double yub, double xlb, double xub);

// ---- Cut at a point ----

// One tangent xc*x + yc*y <= rhs of a function constraint over the global
// bounds of the search that the point violates; all three 1e101 when
// there is none.
void envelcut(Env *env, const NlConstr *rec, MipWork *mip, const double *point, double *xc, double *yc, double *rhs,
              double *work);
// One upper tangent at the graph point nearest (x0, y0) inside the slope
// window of [lb, ub]; outputs untouched when there is none.
void envelcuttangent(int type, char sense, double *xc, double *yc, double *rhs, double *work, double a, double lb,
                     double ub, double shift, double x0, double y0);
// One tangent of side B of SIN or COS on a piece where it is valid;
// outputs untouched when there is none.
void envelsincut(int type, double *xc, double *yc, double *rhs, int side, double *work, double xlb, double xub,
                 double x0, double y0, double phase);

}  // namespace tvk
