// Nonlinear-constraint records as one-way calls of command 150: to a
// worker, into a call queue or into the API recording.
#pragma once

namespace tvk {

struct Env;
struct NlConstr;
struct NlConstrList;
struct FrameCodec;
struct CallQueue;
struct CallArgs;

constexpr int NLCALL_ADD = 150;

// One record: to codec, else into queue, else the recording. 10003 for a
// type other than 6 or 9..19.
int sendnlconstr(Env *env, FrameCodec *codec, CallQueue *queue, int command, const NlConstr *rec);
// Every record of the list in order, one call each; stops at the first error.
int sendnlconstrlist(Env *env, FrameCodec *codec, const NlConstrList *list);
// The argument count a call 150 of the given type carries, 0 for a type
// that has none.
int nlconstrargcount(int type);

}  // namespace tvk
