// The adaptive rows of one relaxation record: which entries of the MIP
// record's adaptive-row map wait for recomputation, the column bounds they
// were last queued for, the flags of their last computation, and the
// coefficient and right-hand-side changes not yet handed to the LP model.
#pragma once

#include <cstdint>

#include "mip/adaptmap.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct IndexStack;
struct WorkCounter;

struct AdaptCons {
  int32_t count;   // entries of the map the record covers
  char *local;     // per entry: last computed from bounds tighter than the global ones
  char *changed;   // per entry: rows differ from the MIP model's own rows
  IndexStack *queue;
  int32_t ncols;
  double *lbcopy, *ubcopy;  // bounds the entries were last queued for
  int64_t ncoef, coefcap;
  int32_t *coefrow, *coefcol;
  double *coefval;
  int32_t nrhs, rhscap;
  int32_t *rhsrow;
  double *rhsval;
};

int newadaptcons(Env *env, AdaptCons **out, MipWork *mip, WorkCounter *counter);
int newadaptflags(Env *env, AdaptCons **out, int count);
void freeadaptcons(Env *env, AdaptCons **rec);
// Covers the map's entries added since the record was made: the new entries
// are queued after the old queue and their flags start at 0.
int growadaptcons(Env *env, AdaptCons *rec, int count, WorkCounter *counter);
int addadaptcoef(Env *env, AdaptCons *rec, int row, int col, double value);
int addadaptrhs(Env *env, AdaptCons *rec, int row, double value);
int flushadaptchanges(Env *env, AdaptCons *rec, Model *lp);
void queueadaptbdchg(AdaptCons *rec, const AdaptRowMap *map, int n, const int32_t *cols, const char *senses,
                     const double *values, WorkCounter *counter);
void queueadaptbounds(AdaptCons *rec, const AdaptRowMap *map, const double *lb, const double *ub,
                      WorkCounter *counter);
int updateadaptrows(Env *env, const AdaptRowMap *map, AdaptCons *rec, MipRelax *relax, MipWork *mip,
                    const double *lb, const double *ub, WorkCounter *counter);
int updatenlenvrows(Env *env, int entry, AdaptCons *rec, MipWork *mip, const double *lb, const double *ub,
                    char *local, char *changed, WorkCounter *counter);
int isadaptrowpending(const AdaptRowMap *map, const MipRelax *relax, int row);
int isadaptrowmarked(const AdaptRowMap *map, const MipRelax *relax, int row);
// Frees the MIP record's map and its bound-tightening record.
void freemipadapt(Env *env, MipWork *mip);
// Raises the relief column's value so that every row holding it is met.
void fixreliefvalue(const Model *lp, double *x);

}  // namespace tvk
