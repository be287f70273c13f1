// The environment's progress callback as the environment layer uses it.
#pragma once

#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;

constexpr unsigned CBDATA_TAG = 0x28bf7dc5u;

enum CallbackWhere { CB_POLLING = 0, CB_MESSAGE = 6 };

using UserCallback = int (*)(TVKmodel *model, void *cbdata, int where, void *usrdata);

// The record handed to the host's callback.
struct CallbackData {
  unsigned tag;
  int where;
  int wheremask;
  int incallback;
  UserCallback func;
  void *usrdata;
  Model *model;
  double calls;
  double seconds;
  double lastpoll;
  double starttime;
  double maxwork;
  char message[513];
};

int incallback(Env *env);
int invokecb(Env *env, Model *model, int where, void *wheredata, int flag, double *work);
void freecbdata(Env *env, CallbackData **cb);

}  // namespace tvk
