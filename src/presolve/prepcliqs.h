// The clique table of the MIP presolve.
#pragma once

namespace tvk {

struct Env;
struct PrepCliqueTable;

// Frees the table and clears the pointer; null is ignored.
void freeprepcliquetable(Env *env, PrepCliqueTable **table);

}  // namespace tvk
