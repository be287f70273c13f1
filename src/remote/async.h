// Asynchronous optimisation of a local model: the solve runs on a thread
// of its own, the host may read a few progress attributes meanwhile and
// waits for the end with TVKsync.
#pragma once

namespace tvk {

struct CallbackData;
struct Model;

// Starts the optimize of the model (asynchronous state 1) on a new thread
// and returns once the thread runs. 0, 10001 or the thread start error.
int startasyncoptimize(Model *model);
// Waits until the model's asynchronous optimize has ended; its result
// code. The state becomes 0.
int waitasync(Model *model);
// Joins the model's solve thread (waiting for it to end) and frees its
// progress record; nothing when called on that thread itself. Every free
// or reset of the model runs this before it frees what the solve uses.
void endasync(Model *model);
// 1 on the thread that runs the model's asynchronous solve.
int onsolvethread(const Model *model);
// Copies the progress values of a callback call into the model's record.
int storeasyncprogress(Model *model, CallbackData *cb, int where);
// A scalar read during the solve, answered from the progress record: the
// element counts, Status (14) and the progress values; 10017 for any other
// attribute, 10004 for an unknown name or the wrong type.
int getasyncattr(Model *model, const char *name, int type, void *value);

}  // namespace tvk
