// Mod-k cuts and the mod-k step of presolve: sparse systems over the
// integers modulo a small prime k, eliminated to find combinations of rows
// that either round into Chvatal-Gomory cuts with multipliers u/k or, in
// presolve, fix and identify columns or prove the model infeasible.
#pragma once

#include <cstdint>

#include "cuts/cuts.h"

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct PresolveModel;
struct WorkCounter;
struct ModKSystem;

// Separates mod-k cuts at the node. cutmode 1 takes the relaxation's
// learned cuts (type 1) into the system, above 1 every cut but Gomory
// cuts. k is 3 or 5 in use (2, 7, 11 and 13 work as well). *ncuts grows by
// the cuts handed over. 0, 10001 or the error of a callee.
int sepmodk(NodeHandle *node, MipWork *mip, const double *x, const VbChoice *vb, int cutmode, int k, int *ncuts,
            WorkCounter *counter);

// The system over m rows and n columns with bounds l, u; for the
// separator the record, the point and the variable-bound choice (mip null
// for presolve, where no source lists are kept).
int newmksystem(Env *env, int k, int m, int n, const double *l, const double *u, MipWork *mip, const double *x,
                const VbChoice *vb, ModKSystem **out);
void freemksystem(Env *env, ModKSystem **sys);

}  // namespace tvk
