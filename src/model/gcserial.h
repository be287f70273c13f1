// General constraints in the serialised form of one-way calls: the queued
// additions and changes of a model update as calls 132, 133, 149, 134 and
// 142, and the rebuilding of a record from the arguments of call 132.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct GenConstr;
struct FrameCodec;
struct CallQueue;
struct CallArgs;
struct GenConstrArgs;

// Call numbers of the general-constraint part of a model update.
enum : int {
  GCCALL_ADD = 132,
  GCCALL_DELETE = 133,
  GCCALL_NAMES = 134,
  GCCALL_OPTION = 142,
  GCCALL_IISFORCE = 149,
};

// The model's pending general-constraint changes, in update order, through
// sendorqueuecall: to the worker of codec, or into the API recording when
// codec is null. 0 or the first failure (10001, 10003, transport codes).
int sendpendinggenconstrs(Env *env, Model *model, FrameCodec *codec);
// count records as calls of the given number, one each; with a codec and a
// nonzero batch flag they leave together as one batch.
int sendgenconstrlist(Env *env, FrameCodec *codec, int batch, int command, int count, GenConstr *const *records);
// One record as one call: to codec, else into queue, else the recording.
// 10003 for an unknown type code.
int sendgenconstr(Env *env, FrameCodec *codec, CallQueue *queue, int command, const GenConstr *rec);
// Reads the arguments of a call 132 (also the form in which a server
// returns one general constraint): the name (null for none), the type and
// the kind's fields, pointing into the arguments. 10003 for an unknown
// type, 10012 when an argument is missing, of the wrong type or its count
// does not match the counts the call gives.
int readgenconstrargs(Env *env, const CallArgs *args, const char **name, int *type, GenConstrArgs *g);
// Rebuilds the record a call 132 describes and queues it on the model. The
// name may come as a string (code 3) or a character array (code 6). 10003
// for an unknown type, 10012 when an argument is missing, of the wrong
// type or its count does not match the counts the call gives; the failure
// of the build or the queue otherwise.
int receivegenconstr(Model *model, const CallArgs *args);

}  // namespace tvk
