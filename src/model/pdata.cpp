/*
 * Creates and destroys the problem data of a model and converts its stored objective constant to
 * the user's sense. A new record is all zeros apart from a few defaults, so arrays start as null
 * and are filled in elsewhere. Destruction releases nested structures first, then plain arrays,
 * arenas and name maps, and the record itself last.
 */
#include "model/pdata.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlmodel.h"

#include "env/errors.h"
#include "env/rowmatrix.h"
#include "model/dynrows.h"
#include "model/genconstr.h"
#include "lp/pwapi.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "runtime/stringmap.h"
#include "solve/multiobjupdate.h"

namespace tvk {

int newproblemdata(Env *env, ProblemData **out) {
  *out = static_cast<ProblemData *>(envcalloc(env, 1, sizeof(ProblemData)));
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  ProblemData *pd = *out;
  // These fields need a start value other than zero: 0 would be a cached answer in objbounded and
  // a real column in auxcol.
  pd->modelsense = 1;
  pd->objbounded = -1;
  pd->auxcol = -1;
  pd->objscale = 1.0;
  return 0;
}

// Frees the arrays that every problem data owns, its general constraints,
// its dynamic-row set and its row-wise copy. Blocks that other parts of the
// model layer hold (nonlinear constraints, objective and scenario names)
// are released by their own routines before this one runs.
double userobjcon(const ProblemData *pd) {
  // Undoes the storage for minimisation: when maximising, a stored constant of -7 with offset -2
  // gives 5.
  double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  return (pd->objcon - pd->objoffset) * sense;
}

void freeproblemdata(Env *env, ProblemData **ppd) {
  if (!ppd || !*ppd) return;
  ProblemData *pd = *ppd;
  // These routines take the whole record, so they run while its arrays still exist.
  freedynrows(env, pd);
  freerowmatrix(env, &pd->rowmatrix);
  freeallgenconstrs(env, pd);
  freemodelnlconstrs(env, pd);
  freenlderivdata(env, &pd->nlderiv);
  // A plain array added to ProblemData must be listed here too, or it leaks.
  void *arrays[] = {pd->obj,      pd->vbeg,     pd->vlen,     pd->vind,      pd->vval,      pd->sostype,
                    pd->sosbeg,   pd->sosind,   pd->soswt,    pd->sosaux1,   pd->sosaux2,   pd->genconstrs,
                    pd->nlconstrs, pd->qrow,    pd->qcol,     pd->qval,      pd->qclbeg,    pd->qclind,
                    pd->qclval,   pd->qcqbeg,   pd->qcqrow,   pd->qcqcol,    pd->qcqval,    pd->qcsense,
                    pd->qcrhs,    pd->bilinbeg, pd->bilinind, pd->bilinval,  pd->bilinvar1, pd->bilinvar2,
                    pd->bilincoef, pd->bilinsense, pd->bilinrhs, pd->bilinnames, pd->conebeg, pd->coneind,
                    pd->rhs,      pd->sense,    pd->lb,        pd->ub,        pd->rowscale,
                    pd->colscale, pd->savedscale, pd->boundstate, pd->vtype, pd->modelname, pd->constrnames,
                    pd->varnames, pd->qconstrnames, pd->constrtags, pd->vartags, pd->qconstrtags, pd->scennames, pd->bilinblockbeg, pd->nlblockbeg};
  for (void *a : arrays) envfree(env, a);
  freepwlobj(env, pd);
  freemultiobjdata(env, pd);
  arraysetfree(env, &pd->scenlb);
  arraysetfree(env, &pd->scenub);
  arraysetfree(env, &pd->scenobj);
  arraysetfree(env, &pd->scenrhs);
  arenafree(env, &pd->tagarena);
  arenafree(env, &pd->namearena);
  strmapfree(env, &pd->varnamemap);
  strmapfree(env, &pd->constrnamemap);
  strmapfree(env, &pd->qconstrnamemap);
  envfree(env, pd);
  *ppd = nullptr;
}

}  // namespace tvk
