// Services of the substitution and coefficient presolve that the MIP
// presolve driver calls. Each works on the linked form of the working
// model and returns 0 or a status that ends the presolve run; the out
// values named below are results that end presolve when nonzero.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;
struct WorkTimer;

int prepsubststacked(PresolveModel *pm, Env *env, int mode, int *out);
int prepsubstquad(PresolveModel *pm, Env *env, int flag, int nrows, const int32_t *rows, int *out);
int prepsmartdisagg(PresolveModel *pm, Env *env);
int prepdualredundant(PresolveModel *pm, Env *env);
int prepderived(PresolveModel *pm, Env *env);
int prepderived2(PresolveModel *pm, Env *env);
int prepredundant(PresolveModel *pm, Env *env);
int preppenalty(PresolveModel *pm, Env *env);
int preppenalty2(PresolveModel *pm, Env *env);
int preppenalty3(PresolveModel *pm, Env *env);
// Connected components solved apart; *count the components solved.
int prepcomponents(PresolveModel *pm, Env *env, WorkTimer *timer, int *count);
int prepbiconnected(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepmergevubs(Env *env, PresolveModel *pm, WorkTimer *timer);
int prepvublift(PresolveModel *pm, Env *env, WorkCounter *counter);
int prepsubexprs(Env *env, PresolveModel *pm, WorkTimer *timer);
int prepsubexprs2(Env *env, PresolveModel *pm, WorkTimer *timer);
// Linked form: every live column j with target[j] >= 0 becomes
// scale[j] x_target + shift[j] (1 and 0 when the arrays are null), chains
// of targets followed to the column that stays; the bounds of j must hold
// for every value of its target. With activities the activities of the
// touched rows are recomputed once at the end. *count (when given) the
// substitutions made. 0 or 10001.
int prepsubstcols(PresolveModel *pm, Env *env, const int32_t *target, const double *scale, const double *shift,
                  int activities, int *count);

}  // namespace tvk
