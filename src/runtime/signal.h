// SIGINT and SIGTERM, turned into termination requests that the limit
// checks see, and the poll hook through which long computations let the
// host's callback run (also from sub-solves on environments of their own).
//
// The handlers only count deliveries in process-wide lock-free counters
// (the SIGINT handler also writes the interrupt text). Each optimisation,
// environment start or SIGTERM section records the count when it begins
// and is interrupted once the count has moved on, so every section running
// when a signal arrives sees it, whichever thread caught it, and a section
// that begins later does not. The process's disposition is replaced by the
// first section that needs a handler and given back by the last one.
#pragma once

#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;
struct SearchCtx;

void installsiginthandler(Model *model);
void restoresiginthandler(Model *model);
// Around the start of an environment.
void installenvsiginthandler(Env *env);
void restoreenvsiginthandler(Env *env);
// 1 when SIGINT arrived since the environment's start handler was installed.
int startinterrupted(Env *env);
// SIGTERM on a master environment.
void installsigtermhandler(Env *env);
void restoresigtermhandler(Env *env);
// 1 when a signal reached an optimisation or a SIGTERM section of the
// environment's master since it began.
int signalpending(Env *env);

void setpollcallback(Model *model);
// Makes polls of the child's environment reach the parent's callback; 0 or
// the error of the callback registration.
int forwardcallback(Model *parent, Model *child);
// The callback installed by forwardcallback: polls the parent environment
// given as user data and always answers 0.
int forwardpoll(TVKmodel *model, void *cbdata, int where, void *usrdata);
// The poll hook; ctx is the MIP search context or null.
int pollcallback(Env *env, SearchCtx *ctx);

}  // namespace tvk
