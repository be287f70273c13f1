// Error codes, their fixed texts, and the error record of an environment.
#pragma once

#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;

// The fixed text of a code; "Error number %d" for codes without one is
// written by errortext().
const char *errorcodetext(int code);
// Writes the text of `code` into buf (at least 64 bytes).
void errortext(int code, char *buf, int size);

// The buffer of env's error text that the calling thread may use, or null:
// null while it is detached, and null on a pool worker when it is the
// buffer the host reads (the one env's copies share with their master).
// That record belongs to the host's thread, which may read it at any time,
// in a callback as well; a worker's error travels back as its return code.
// Work that keeps a buffer of its own (a concurrent instance, a parallel
// presolve task) records its text there on any thread.
char *errorbuffer(Env *env);
// Copies the text of env's message buffer into out (size bytes) under the
// message lock; false, with out untouched, when the buffer is absent or
// empty. restoreerrortext puts such a copy back under the same lock.
bool saveerrortext(Env *env, char *out, int size);
void restoreerrortext(Env *env, const char *text);

void seterrortext(Env *env, int code);
void setmodelerrortext(Model *model, int code);
void seterror(Env *env, int code, int overwrite, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void setmodelerror(Model *model, int code, int overwrite, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void clearerror(Env *env);
void lockerrormsg(Model *model);
void unlockerrormsg(Model *model);

// Records 10005 "Requested data not available" on the model and returns it.
int datanotavailable(Model *model);

// Records error 10024 "Unsupported operation" with a text naming what this
// build does not have yet, and returns 10024.
int unbuilt(Env *env, const char *what);

}  // namespace tvk
