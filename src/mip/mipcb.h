// What the callback layer asks of the MIP search.
#pragma once

namespace tvk {

struct CallbackData;
struct Env;
struct MipWork;

// Answers the MIP queries of where 3, 4 and 5 that need the search or the
// MIP result of the model.
int mipcbget(CallbackData *cb, int what, void *result);
// Worker index of the search state behind a MIP record.
int mipcbthread(Env *env, MipWork *mip, int *thread);
// Fills the node values of the record before a MIP or MIPNODE call.
int mipcbnodevalues(CallbackData *cb);
// Separates the rows a callback added at the node of the call.
int mipcbaddedrows(CallbackData *cb);
// Hands a restart request of a callback to the search.
int mipcbrestart(Env *env, MipWork *mip);

}  // namespace tvk
