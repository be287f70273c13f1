// The relaxation of a MIP record as the record's queries read it: the
// solution of a solved relaxation and the environment of its model.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct WorkerContext;

struct RelaxView {
  int32_t cols;            // columns of the relaxation (the record's)
  int32_t rows;            // rows of the relaxation
  double objval;           // objective value of the last solve
  const double *x;         // column values
  const double *redcost;   // reduced costs of the columns
  const double *dual;      // row duals
  const double *slack;     // row slack values
  const char *sense;       // row senses
  const char *adaptmark;   // per row: 1 for a marked adaptive row; null none
};

int viewrelaxsolution(Env *env, MipRelax *relax, RelaxView *out);
// Sets the optimality tolerance of the relaxation model's environment.
int setrelaxopttol(Env *env, MipRelax *relax, double tol);

// ---- Guide solutions ------------------------------------------------------
// While a search has no incumbent it keeps one guide point, ranked by how
// far it is from feasibility (smaller is better). Workers of the parallel
// rounds keep their own copy.

constexpr int NO_GUIDE_RANK = 2000000000;

// 1 when the model's MIP record (its current record) holds a guide.
int hasguidesol(Model *model);
// The rank of that guide; NO_GUIDE_RANK without one.
int getguidesolrank(Model *model);
// The guide in the model's own column space (numvars doubles); *found 0
// when there is none.
int getguidesol(Env *env, Model *model, double *x, int *found);
// The guide fields a caller compares against: the worker's while the
// search runs in parallel, else the record's. Outputs may be null.
void getguideslot(MipWork *mip, WorkerContext *worker, double **vector, double *objective, int *rank);
// Offers x as guide (objective 1e101: evaluate it). Stores nothing once an
// incumbent exists or when the held guide ranks strictly better.
int setguidesol(Env *env, MipWork *mip, WorkerContext *worker, const double *x, int rank, double objective);
// The round start and merge of the parallel search: the worker takes the
// record's guide when it has none or the record's ranks strictly better;
// the record takes a worker's under the same rule (visit workers in index
// order so that among equal ranks the earliest stays).
int takeguidefromrecord(Env *env, MipWork *mip, WorkerContext *worker);
int mergeworkerguide(Env *env, MipWork *mip, WorkerContext *worker);

}  // namespace tvk
