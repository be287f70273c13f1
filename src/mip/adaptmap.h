// The adaptive-row map of a MIP record: which rows of the relaxation LP are
// adaptive (their coefficients are recomputed from the column bounds),
// grouped into entries, and which columns each entry depends on. Also the
// auxiliary row blocks that presolve appends for bilinear and nonlinear
// constraints, and the relief column that lets an envelope row be switched
// off.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct WorkCounter;

enum AdaptKind : int32_t {
  ADAPT_SWITCH = 0,     // switching row of a binary and a continuous column
  ADAPT_BILINEAR = 1,   // McCormick rows of a bilinear constraint
  ADAPT_NONLINEAR = 2,  // envelope rows of a nonlinear constraint
};

struct AdaptEntry {
  int32_t kind;
  int32_t first;  // first relaxation row; the entry's rows are consecutive
  // Switching row: the row reads m x (sense) ... with binary z. cons is the
  // constraint index for the other kinds.
  int32_t z;
  int32_t x;
  int32_t F;    // 1 when z's coefficient over m is positive
  char sense;   // '<': bounds x from above, '>': from below
  double J;     // bound the row imposes on x at the forcing value of z
  double xlb, xub;  // x's global bounds when the entry was made
  double C, D;  // z's coefficient and the rhs in the MIP model's row
  double m;     // |x's coefficient|
  int32_t cons;
  double c1, c2;  // bilinear: linear coefficients of the product columns
};

struct AdaptRowMap {
  int32_t ncols;
  int32_t count;
  int32_t cap;
  int32_t rowmapsize;
  int32_t *rowmap;  // per relaxation row: owning entry or -1
  AdaptEntry *entries;
  int64_t *colbeg;  // column index (ncols + 1), null while dropped
  int32_t *colent;
};

int newadaptmap(Env *env, AdaptRowMap **out, int ncols);
void freeadaptmap(Env *env, AdaptRowMap **map);
int addadaptentry(Env *env, AdaptRowMap *map, const AdaptEntry *entry);
int addvbadaptentry(Env *env, AdaptRowMap *map, MipWork *mip, int row, int z, int x, int F, char sense, double C,
                    double D, double m, double J);
int addbilinadaptentry(Env *env, AdaptRowMap *map, MipWork *mip, int first, int end, int cons);
int addnladaptentry(Env *env, AdaptRowMap *map, int first, int end, int cons);
int buildadaptcolindex(Env *env, AdaptRowMap *map, MipWork *mip, WorkCounter *counter);
int growadaptrowmap(Env *env, AdaptRowMap *map, int rows);
int getnumadaptrows(const AdaptRowMap *map);
int getadaptentrykind(const AdaptRowMap *map, int entry);
// Fields of a switching-row entry; every output may be null.
void getadaptentry(const AdaptRowMap *map, int entry, int *first, int *z, int *x, double *J);
// The constraint index of a bilinear or nonlinear entry.
int getadaptentryterm(const AdaptRowMap *map, int entry, int *cons);
// Column begins of the column index; null for a null or empty map.
const int64_t *getadaptrowdata(const AdaptRowMap *map);
// 1 when the row lies within the row map and belongs to an entry.
int isadaptrow(const AdaptRowMap *map, int row);
// The columns an entry depends on (1 or 2, *second -1 for one).
void adaptentrycols(const AdaptRowMap *map, const MipWork *mip, int entry, int *firstcol, int *second);

// The relief column of the record's model (no cut may contain it); -1 when
// it has none.
int getreliefcolumn(const MipWork *mip);
// Creates the relief column of the model when it has none.
int addreliefcol(Model *model);
// Appends one auxiliary row ind·val (+ relief·t) <= rhs; with a non-zero
// relief coefficient the caller leaves room for one more entry.
int addenveloperow(Model *model, int len, int *ind, double *val, const char *name, double relief, double rhs);

// Map builders: the bilinear and nonlinear entries, and the switching rows.
struct MipRelax;
int buildtermadaptmap(Env *env, MipWork *mip, WorkCounter *counter);
int buildvbadaptrows(Env *env, MipRelax *relax, MipWork *mip, WorkCounter *counter);
int countviolatedadapt(Model *lp, MipWork *mip, const double *x, int *count, int inlp, double tol);
// Rows of the auxiliary blocks, and their removal from a derived copy.
int isaddedrow(const Model *model, int row);
// [*first, *end): the rows of the bilinear block (empty when none).
struct ProblemData;
void bilinblockrows(const ProblemData *pd, int *first, int *end);
void markaddedrows(const Model *model, char *mark);
int deladdedrows(Model *target, const Model *source);

}  // namespace tvk
