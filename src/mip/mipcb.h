// What the callback layer asks of the MIP search.
#pragma once

namespace tvk {

struct CallbackData;
struct Env;
struct MipWork;
struct Model;

// Answers the MIP queries of where 3, 4 and 5 that need the search or the
// MIP result of the model.
int mipcbget(CallbackData *cb, int what, void *result);
// Worker index of the calling thread in the search of a MIP record: the
// index of the thread's bound worker context, 0 on any other thread.
int mipcbthread(Env *env, MipWork *mip, int *thread);
// Fills the node values of the record before a MIP or MIPNODE call.
int mipcbnodevalues(CallbackData *cb);
// Separates the rows a callback added at the node of the call.
int mipcbaddedrows(CallbackData *cb);
// Hands a restart request of a callback to the search.
int mipcbrestart(Env *env, MipWork *mip);
// Completes and evaluates a callback solution of the MIPNODE call in
// progress (1e101: undefined) for model, keeps it when it beats the cutoff
// and writes its objective value to *objval.
int addcbsol(CallbackData *cb, Model *model, const double *x, double *objval);
// Maps a callback row to the presolved space and adds it to the cut pool
// (flags 0: user cut, 16: lazy constraint); node only at MIPNODE. 20000
// when the row cannot be mapped.
int addusercut(CallbackData *cb, Model *model, MipWork *mip, void *node, int flags, int len, const int *ind,
               const double *val, char sense, double rhs);
// *independent = 1 when the MIP record solves independent components,
// whose callbacks drop added rows.
int mipcbcomponents(CallbackData *cb, MipWork *mip, int *independent);
// *first = 1 the first time in the search that a cut could not be mapped
// to the presolved model; the flag stays set for the rest of the search.
int mipcbcutignored(CallbackData *cb, MipWork *mip, int *first);
// Marks what the environment's callback record last reported as unset
// (its last synchronised work becomes 1e101), so that the next report of
// a server-side model is sent as a first one.
void resetcbreport(Env *env);

}  // namespace tvk
