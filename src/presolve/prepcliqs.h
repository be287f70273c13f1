// The clique table of the MIP presolve (the conflict graph of binary
// literals that presolve collects for its whole run), and the probing,
// clique and symmetry reductions the MIP presolve driver runs. Each
// reduction returns 0 or a status that ends the presolve run.
//
// A literal is a column index j (x_j = 1) or its complement ~j (x_j = 0);
// literal j owns list 2j, literal ~j list 2j + 1.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct PresolveModel;
struct WorkTimer;

struct PresolveCliqueTable {
  int32_t ncolsbuilt;  // columns covered by litstart; 0 while no list exists
  int32_t stamp;       // removed-column count at the last clean from column 0
  int64_t *litstart;   // 2 ncolsbuilt + 1 starts into litadj; the last is the entry count
  int32_t *litadj;     // neighbour literals, list after list
  int64_t npending;    // queued pairs, not yet visible to readers
  int64_t pendingcap;  // capacity of the pair arrays, in pairs
  int32_t *pendfirst;  // the smaller literal of each queued pair
  int32_t *pendsecond; // the larger literal
  int32_t marklen;     // length of colmark, 0 when none
  char *colmark;       // 1: the column's edges are dropped at the next merge
};

// A zeroed table into *out; on failure *out is null and 10001 returned.
int createprepcliquetable(Env *env, PresolveCliqueTable **out);
// Frees the table and clears the pointer; null is ignored.
void freeprepcliquetable(Env *env, PresolveCliqueTable **table);
// 1 when the stored entries plus the queued pairs exceed the size limit.
int prepcliquefull(Env *env, const PresolveModel *pm, const PresolveCliqueTable *t);
// Queues the conflict {a, b}. Unless force is set a full table queues
// nothing and sets *refused (may be null) to 1. 0 or 10001; work may be null.
int prepcliqueaddpair(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, int32_t a, int32_t b, int force,
                      int *refused, double *work);
// Marks column j: its edges go at the next merge. 0 or 10001.
int prepcliquemarkcol(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, int j);
// Merges the queued pairs into the lists and cleans them; *count (may be
// null) receives 2 x merged pairs minus the duplicates dropped. 0 or 10001.
int prepcliquemerge(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, int fullclean, int64_t *count,
                    double *work);
// Merges when more than 10000 pairs are queued.
int prepcliqueflush(Env *env, const PresolveModel *pm, PresolveCliqueTable *t, double *work);

int prepedgecolor(Env *env, PresolveModel *pm);
int prepsmallcliques(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepbitcliques(PresolveModel *pm, Env *env, WorkTimer *timer, int level);
// Light probing on the binaries at the given level.
int prepprobe0(PresolveModel *pm, Env *env, WorkTimer *timer, int level);
// GUB probing: probes binaries and GUB-like rows and moves substitutions,
// bounds, equalities, lifted coefficients and conflict pairs into the
// working model. keeporder probes in index order, liftcollect collects
// lifting data, liftgrow lets lifting add nonzeros, objscore scores lifting
// literals by the objective. 0, 3 (infeasible, the column in the verdict),
// 10001 or the code of a called service.
int prepgubprobe(Model *model, MipWork *mipwork, PresolveModel *pm, Env *env, WorkTimer *timer, int level,
                 int keeporder, int liftcollect, int liftgrow, int objscore);

}  // namespace tvk
