// The clique table of the MIP presolve, and the probing, clique and
// symmetry reductions the MIP presolve driver runs. Each reduction returns
// 0 or a status that ends the presolve run.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct PresolveModel;
struct PrepCliqueTable;
struct WorkTimer;

// The empty clique table of the working model; 0 or 10001.
int createprepcliquetable(Env *env, PresolveModel *pm);
// Frees the table and clears the pointer; null is ignored.
void freeprepcliquetable(Env *env, PrepCliqueTable **table);

int prepedgecolor(Env *env, PresolveModel *pm);
int prepcliqueblocks(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepsmallcliques(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepbitcliques(PresolveModel *pm, Env *env, WorkTimer *timer, int variant);
// Light probing on the binaries at the given level.
int prepprobe0(PresolveModel *pm, Env *env, WorkTimer *timer, int level);
// GUB probing: the full form with (1, 1, lifting, 1), the light form with
// (0, 0, 0, 0).
int prepgubprobe(Model *model, MipWork *mipwork, PresolveModel *pm, Env *env, WorkTimer *timer, int level, int full,
                 int second, int lifting, int fourth);
// The symmetry transformation.
int prepsymmtrans(Env *env, PresolveModel *pm);

}  // namespace tvk
