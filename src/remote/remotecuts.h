// The cut-pool transfer of a model that lives on a remote worker.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// The worker's pool cuts as flat arrays in new blocks of the model's
// environment, owned by the caller. 0 or an error code.
int remotegetpoolcuts(Model *model, int *n, int32_t **begins, int32_t **indices, double **values, char **senses,
                      double **rhs, int32_t **types, int32_t **origins);
// Stores flat cuts on the worker's model for its next search. 0 or an
// error code.
int remotesetpoolcuts(Model *model, int n, const int32_t *begins, const int32_t *indices, const double *values,
                      const char *senses, const double *rhs, const int32_t *types, const int32_t *origins);

}  // namespace tvk
