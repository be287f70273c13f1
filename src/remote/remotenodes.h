// The open-node transfer calls of a model that lives on a server: each is
// forwarded as one call to the server, which runs the local form.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

int remotetakeopennodes(Model *model, int want, int *count, uint64_t *length, void **buffer, double *bestbound);
int remoteaddflatnodes(Model *model, uint64_t length, const void *buffer);
int remotediscardopennodes(Model *model);
int remotecountopennodes(Model *model, uint64_t *count, double bound);

}  // namespace tvk
