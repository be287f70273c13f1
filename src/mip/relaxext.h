// Relaxation extensions and symmetry records that the set-up of the MIP
// working record calls for models with those parts.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct ConsSet;
struct WorkCounter;

// Types of the quadratic rows of the record's model.
int classifyqrows(MipWork *mip, WorkCounter *counter);
// Pair variables; *infeasible when the analysis proves the model so.
int findpairvars(MipWork *mip, int *infeasible, WorkCounter *counter);
void freepairvars(Env *env, MipWork *mip);
// Extra-row stores (with the extra array when extra is set).
int newconsset(MipWork *mip, int columns, int extra, ConsSet **out);
void freeconsset(Env *env, ConsSet **set);
void freeproducts(Env *env, MipWork *mip);
void freeadaptcons(Env *env, MipWork *mip);
// Cycle dominance and the symmetry records.
int cycledominance(MipWork *mip, WorkCounter *counter);
void freesymmetry(Env *env, MipWork *mip);

}  // namespace tvk
