#include "heuristics/fixlist.h"

namespace tvk {

int fixroundedheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *, double, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixcontinuousheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixintegralheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixatboundheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixestimateheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *, double) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixrootrangeheur(NodeHandle *, WorkerContext *, double *objout, WorkCounter *) {
  if (objout) *objout = 1e100;
  return 0;
}

int fixvalueheur(NodeHandle *, WorkerContext *, int, double *objout, WorkCounter *, double, double) {
  if (objout) *objout = 1e100;
  return 0;
}

}  // namespace tvk
