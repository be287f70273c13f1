// Recognition of second-order-cone structure in one quadratic form (the
// quadratic objective or one '<' quadratic constraint) and the rewrites that
// let the cone be built: the terms are sorted into a front part, at most one
// head term and isolated squares; linear terms of the head variables and of
// the squares are absorbed into shifts; two- and three-variable forms become
// a difference of two squares. Nothing here adds columns or rows.
//
// A form is given as parallel term arrays (row column, column column,
// coefficient; equal columns make a square q*x^2, others a product q*x*y).
// Bounds at or beyond 1e30 in magnitude are infinite.
#pragma once

namespace tvk {

struct Env;

// Kinds of a quadratic form.
enum : int {
  QFORM_GENERAL = 0,   // no head: the front part as a whole must be PSD
  QFORM_STANDARD = 1,  // head is an isolated negative square -c*t^2
  QFORM_ROTATED = 2,   // head is an isolated product q*t*u
  QFORM_TWOVAR = 3,    // front h*x*y + o*x^2 (+ Y*y^2, indefinite)
  QFORM_STAR = 4,      // front g*y_k, one common column g
  QFORM_TRIANGLE = 5,  // three products x*y, x*z, y*z with q0*q1*q2 < 0
};

// What conetransformqc found for one constraint; owned by the caller and
// freed with freeconeform.
struct ConeForm {
  int kind;
  int homogenised;  // linear terms went into the HomogTerms buffer
  int symmetric;    // kind 5: the product is taken as (x - y, x + y)
  int shiftcount;   // linear terms absorbed by shifts (plus 1 for kind 4)
  int entrycount;   // cone entries: head, members, constant member
  int newcolcount;  // new columns the cone needs
  int applybounds;  // caller writes the ranges back after its PSD test
  double constant;  // right-hand side after all shifts (b')
  int nshifts;
  double *shifts;   // per term position: the shift of an isolated square
  int var1, var2, var3;
  double shift1, shift2;
  double lo1, lo2, hi1, hi2;
  double form1[2];  // head linear form A on (var1, var2)
  double form2[2];  // member linear form B on (var1, var2)
};

void freeconeform(Env *env, ConeForm **form);

// The homogenised form [x; 1]' H [x; 1] of a constraint whose linear terms
// could not be absorbed; homcol is the column standing for the constant 1.
struct HomogTerms {
  int cap;
  int count;
  int homcol;
  int *rows;
  int *cols;
  double *vals;
};

void freehomogterms(Env *env, HomogTerms *h);

// Sorts the terms in place into front terms [0, front), the head (at
// position front when there is one) and isolated squares, and names the
// kind. occ is zero over the columns on entry and on return; sqcount
// (optional) counts isolated squares per column across calls. 0 when a
// structure was named, 1 when none applies (all terms then count as front,
// kind 0, no head).
int classifyqterms(int strict, int count, int *rows, int *cols, double *vals, int *occ, int *sqcount, int *front,
                   int *headpos, int *kind);

// Minimum and maximum of a0*x0 + a1*x1 over the bounds (+-1e30 when a
// contribution meets an infinite bound).
void twotermrange(double a0, double a1, double lb0, double lb1, double ub0, double ub1, double *lo, double *hi);

// For a*F0*F1 <= 0 implied by a constraint: cuts the factor ranges
// lo[i], hi[i] (positions p0, p1) at 0 where the sign of the other factor
// is fixed (only with cut set); 1 when the sign pattern leaves no cone.
int productsigncheck(int p0, int p1, double *lo, double *hi, int cut, double a, double tol);

// Rewrites one '<' constraint of non-zero kind (as classifyqterms left it).
// The term arrays must have room for count + lincount terms; the linear
// arrays are shortened in place; lb and ub are tightened in place; vtype may
// be null. dense is zero over the columns on entry and on return. On 0 with
// *kind non-zero *form is set, with *kind 0 the constraint is general (all
// terms front). 0, 10001 or 10020 (not convex).
int conetransformqc(Env *env, int *kind, int *headpos, double *lb, double *ub, const char *vtype, int *count,
                    int *front, double rhs, int *sqcount, int *rows, int *cols, double *vals, int *lincount,
                    int *lincols, double *linvals, double *dense, ConeForm **form, HomogTerms *homog);

// The one shape x + d*z - d*x*z <= 0 (x >= 0, d*z <= 0) that is a cone as
// it stands: 1 recognised, -1 a near miss of that shape, 0 not that shape.
int ishyperbolicqc(int lincount, const int *lincols, const double *linvals, int count, const int *rows,
                   const int *cols, const double *vals, const double *lb, double rhs, const double *ub);

}  // namespace tvk
