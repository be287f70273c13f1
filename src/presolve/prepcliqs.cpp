// The presolve clique table: a conflict graph of binary literals in
// compressed adjacency lists, with a queue of pairs that a merge brings in.
#include "presolve/prepcliqs.h"

#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

int createprepcliquetable(Env *env, PresolveCliqueTable **out) {
  *out = envzalloc<PresolveCliqueTable>(env, 1);
  return *out ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void freeprepcliquetable(Env *env, PresolveCliqueTable **table) {
  if (!table || !*table) return;
  PresolveCliqueTable *t = *table;
  envfree(env, t->colmark);
  envfree(env, t->litstart);
  envfree(env, t->litadj);
  envfree(env, t->pendfirst);
  envfree(env, t->pendsecond);
  envfree(env, t);
  *table = nullptr;
}

// Until the lists are built the table takes no pair and stays empty.
int prepcliquefull(Env *, const PresolveModel *, const PresolveCliqueTable *) { return 1; }

int prepcliqueaddpair(Env *, const PresolveModel *, PresolveCliqueTable *, int32_t, int32_t, int, int *refused,
                      double *) {
  if (refused) *refused = 1;
  return 0;
}

int prepcliquemarkcol(Env *, const PresolveModel *, PresolveCliqueTable *, int) { return 0; }

int prepcliquemerge(Env *, const PresolveModel *, PresolveCliqueTable *, int, int64_t *count, double *) {
  if (count) *count = 0;
  return 0;
}

int prepcliqueflush(Env *, const PresolveModel *, PresolveCliqueTable *, double *) { return 0; }

}  // namespace tvk
