// What kind of model a solver faces: discrete, quadratic, quadratically
// constrained, nonlinear, multi-scenario, with a bounded objective. Each
// predicate answers 1 or 0, and 0 for a null model or one without problem
// data.
#pragma once

namespace tvk {

struct Model;

int ismip(Model *model);
int hasmipparts(Model *model);
int isqp(Model *model);
int hasqobj(Model *model);
int isqcp(Model *model);
int ispureqcp(Model *model);
int isquadratic(Model *model);
int hasfuncconstr(Model *model);
int hasnorm2constr(Model *model);
int hasnlexprconstr(Model *model);
int hasfuncnonlinear(Model *model);
int hasnlconstr(Model *model);
int hasqcornl(Model *model);
int isnonlinear(Model *model);
int ismultiscenario(Model *model);
int isqubo(Model *model);
int islocaltarget(Model *model);
int isboundonly(Model *model);
// 0 when some variable can drive the (minimisation form of the) objective
// to minus infinity, given `infinity` as the bound magnitude that counts as
// infinite; the answer is cached in the problem data.
int isobjbounded(Model *model, double infinity);
// *flag becomes 1 for a QUBO over [0, 1] whose objective is unchanged when
// every variable x is replaced by 1 - x; 0 or 10001.
int isflipsymmetric(Model *model, int *flag);

}  // namespace tvk
