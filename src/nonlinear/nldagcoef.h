// Rewrites of the expression DAG that cancel common factors of quotients,
// place constant factors and addends around univariate functions where
// they give well-scaled numbers, and turn products of non-integral powers
// of positive bases into one exponential of a sum of logarithms.
//
// Every pass takes the working model holding the DAG, adds its number of
// rewrites to *counter, and charges its work (times the working model's
// work scale) to the optional double counter `work`. It returns 0, or
// 10001 when memory runs out (the rewrites made so far stay and are
// counted; the new order list is then not installed).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NlDag;
struct NlDagNode;
struct PresolveModel;

// ---- Common factors of quotients (nldagfactor.cpp) ----------------------------

// Modes of findcommonfactor.
enum CommonFactorMode : int {
  CF_MATCH = -1,  // the exponent with which a given factor occurs
  CF_SEARCH = 0,  // the first marked factor of nonzero sign
  CF_MARK = 1,    // mark every factor
};

// The factors of expression E: a column; a product (MULTIPLY with two or
// more children) of plain factors and positive integral powers of bases; a
// positive integral power of a base or of a product; anything else as a
// whole. A node's key is its id, column j's key is keyoffset + j (keyoffset
// must exceed every node id marked). Marks hold 1 for a marked key and 0
// otherwise; `marked` lists the marked keys (*nmarked of them) so that the
// caller can clear them. CF_MARK marks the factors of E; CF_SEARCH sets
// *found to the first marked factor whose range excludes 0 (-1 when none)
// and *exponent to its power in E; CF_MATCH sets *exponent to the power
// with which *found occurs in E (0 when it does not). Charges 2 per child
// examined, times weight.
void findcommonfactor(const PresolveModel *pm, const NlDag *dag, int id, int32_t *marks, int32_t *marked,
                      int *nmarked, int mode, int *found, double weight, double *exponent, int keyoffset,
                      double *work);

// Removes one occurrence of factor f from expression E (a product, f^q, or
// a power of a product): the other factors go to the rest list (ids with
// their exponents), *m (the exponent to cancel) is lowered to f's exponent
// in E when that is smaller, and a higher power of f leaves f^(q - m) in
// the rest list (or, inside a power of a product, as *residual, to be
// multiplied outside the power *outer). Returns 1 when f occurred in E,
// else 0 (every factor of a product then joins the rest list). Charges 3
// per child, times weight.
int splitoncommonfactor(NlDagNode *const *nodes, int id, int f, double *m, int32_t *restids, double *restexps,
                        int *nrest, double *outer, double weight, double *residual, double *work);

// Completes one side of a quotient: with *count factors in *product, the
// product raised to a, times f^r when r > 0, times c; each node made is
// appended to order at *norder. scratch holds two ids.
int buildpowproduct(Env *env, PresolveModel *pm, NlDag *dag, int *count, int32_t *scratch, int f, int *product,
                    int32_t *order, int *norder, double a, double r, double c, double *work);

// Cancels the common factors of numerator and denominator of every
// quotient whose range excludes 0 ("DIVIDE simplified (prod)").
int cancelcommonfactors(Env *env, PresolveModel *pm, int *counter, double *work);

// ---- Coefficients and signomials (nldagcoef.cpp) ------------------------------

// For the chain b (outer) around F around a (inner): the inner constant
// that takes b in (*newinner) and the outer constant that takes a out
// (*newouter); 1e101 each for a kind outside POW, SIGNPOW, EXP, EXPA, LOG
// and LOGA, 1e100 each for an exponential whose addend is below -21.
void coefalternatives(NlDagNode *const *nodes, double *newinner, double *newouter, int fid, double a, double b);

// 0 to keep (a, b), 1 to replace a by c, 2 to replace b by d, by the
// magnitude scores of the four numbers. Charges 8 times weight.
int choosecoefform(double *work, double a, double b, double c, double d, double weight);

// Moves the constant factor of a product onto one of its power factors
// ("coefs adjusted prep").
int adjustcoefsprep(Env *env, PresolveModel *pm, int *counter, double *work);
// Moves the constant around a univariate function to its other side when
// that scales better ("coefs adjusted").
int adjustnldagcoefs(Env *env, PresolveModel *pm, int *counter, double *work);
// A product of two or more non-integral powers of positive bases becomes
// exp of the weighted sum of their logarithms ("Signomials reformulated").
int reformsignomials(Env *env, PresolveModel *pm, int *counter, double *work);

}  // namespace tvk
