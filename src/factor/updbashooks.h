// The points where the basis change meets the pricing and QP records: each
// wrapper does nothing without such a record. Private to the factor folder.
#pragma once

#include "factor/factor.h"
#include "lp/lpwork.h"
#include "simplex/basispricing.h"

namespace tvk {

template <class T> bool haspricing(LpWork *lp) { return lpdualpricing<T>(lp) || lpprimalpricing<T>(lp); }
inline bool hasqp(const LpWork *lp) { return lp->qpwork || lp->qpworkquad; }
inline bool pricingorqp(LpWork *lp) { return lp->dualpricing || lp->dualpricingquad || hasqp(lp); }

// The record is to stop at this refactorisation: RefactorQuit set and an
// iteration made, or a factor shared by strong branching in mode 2.
bool refactorquitdue(LpWork *lp);

template <class T> void envfreestore(Env *env, LuFactorT<T> *f);

// Dependent-singleton list of the U factor.
template <class T> inline void depremove(LuFactorT<T> *f, int i) {
  int slot = f->idxclass[i];
  if (slot < 0) return;
  int last = f->deplist[--f->ndep];
  f->deplist[slot] = last;
  f->idxclass[last] = slot;
  f->idxclass[i] = -1;
}

template <class T> inline void depadd(LuFactorT<T> *f, int i) {
  f->deplist[f->ndep] = i;
  f->idxclass[i] = f->ndep++;
}



}  // namespace tvk
