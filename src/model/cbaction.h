// Callback actions: what a host may do to the running optimisation from
// inside its callback (change a few parameters, hand over solutions, add
// user cuts and lazy constraints), with the checks that the where code of
// the call in progress allows them.
// The routines below take a live callback record with a host model; the
// exported calls refuse any other with 10011 before they get here.
#pragma once

namespace tvk {

struct CallbackData;
struct Env;
struct Model;

// Row flags handed to the cut pool.
enum : int {
  CBROW_CUT = 0,
  CBROW_LAZY = 16,
};

// The cut pool's answer for a row it cannot map to the presolved model.
constexpr int CUT_NOT_MAPPED = 20000;

// 0 when the parameter may change inside a callback of host; else 10007
// (unknown name) or 10011, the text recorded on env.
int checkcbparam(Model *host, Env *env, const char *paramname);
// The parameter setters; type 1 int, 2 double, 3 string (refused once the
// checks pass), 0 a value given as text.
int cbsetparam(CallbackData *cb, int type, const char *paramname, int ivalue, double dvalue, const char *text);
// A complete or partial (1e101: undefined) solution: queued at where 3 and
// 4, handed to the search at 5. *objval (optional) is 1e100 until a value
// is known, 1e101 when the solution waits.
int cbsolution(CallbackData *cb, const double *x, double *objval);
int cbcut(CallbackData *cb, int len, const int *ind, const double *val, char sense, double rhs);
int cblazy(CallbackData *cb, int len, const int *ind, const double *val, char sense, double rhs);
// The common body of cuts and lazy constraints; counts the row first,
// whatever follows.
int addcbrow(CallbackData *cb, int flags, int len, const int *ind, const double *val, char sense, double rhs);
// Hands a solution the host queued earlier to the search of the MIPNODE
// call in progress.
int cbinjectsolution(CallbackData *cb, const double *x);

}  // namespace tvk
