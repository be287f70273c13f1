// A quadratic function c0 + sum l_j x_j + sum q_ij x_i x_j accumulated term by
// term while expressions are taken apart: repeated terms merge, clearing
// costs only the slots in use, so one object serves many expressions.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct HashTable;

// lin[j] holds this value while column j has no linear term, so that a real
// coefficient 0 stays distinct from an untouched column.
constexpr double QUADFUNC_UNUSED = 1e-200;

struct QuadFunc {
  double *lin;       // ncols entries
  int32_t *linlist;  // used columns in order of first use
  int32_t nlin;
  int32_t lincap;
  double constant;
  int32_t ncols;
  int32_t *first;  // term columns, first <= second
  int32_t *second;
  double *coef;
  int32_t nterms;
  int32_t termcap;
  HashTable *terms;  // over term indices, keyed by (first, second)
};

// work (optional) grows by count * w where a routine charges work.
int createquadfunc(Env *env, QuadFunc **out, int termcap, int lincap, int ncols, double *work, double w);
void freequadfunc(Env *env, QuadFunc **qf);
int clearquadfunc(Env *env, QuadFunc *qf, double *work, double w);
int addquadfunclin(Env *env, QuadFunc *qf, int j, double c);
int addquadfunclins(Env *env, QuadFunc *qf, const int *cols, const double *coefs, int k, double *work, double w);
int addquadfuncterm(Env *env, QuadFunc *qf, int i, int j, double a);
int addquadfunc(Env *env, QuadFunc *qf, const QuadFunc *other, double *work, double w);
// s = 0 clears the object; otherwise every coefficient and the constant are
// multiplied by s. 0 or 10001.
int scalequadfunc(Env *env, QuadFunc *qf, double s, double *work, double w);
void getquadfunclin(const QuadFunc *qf, int k, int *col, double *coef);
void getquadfuncterm(const QuadFunc *qf, int k, int *i, int *j, double *coef);
int quadfuncnumlin(const QuadFunc *qf);
int quadfuncnumterms(const QuadFunc *qf);
int quadfuncnumterms2(const QuadFunc *qf);
double quadfuncconstant(const QuadFunc *qf);
void setquadfuncconstant(QuadFunc *qf, double value);
// Debug output through the log.
void printquadfunc(Env *env, const QuadFunc *qf);

}  // namespace tvk
