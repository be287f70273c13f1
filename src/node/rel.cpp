// The relaxation record: one LP model of the relaxation bound to its MIP
// record, with the LP methods for solves without and with a basis.
#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/adaptrows.h"
#include "mip/relaxlp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

// The warm method of an LP relaxation from NodeMethod.
static void warmfromnodemethod(const RelaxMethodInputs &in, MipRelax *r) {
  // NodeMethod 3 survives only together with Method 3, and 4 or 5 fall back to 1 on a single
  // thread.
  int nm = in.nodemethod;
  if (nm == -1) r->warmmethod = 1;
  else if (nm == 3) r->warmmethod = in.method == 3 ? 3 : 1;
  else if ((nm == 4 || nm == 5) && in.threads == 1) r->warmmethod = 1;
  else if (nm == 5) {
    r->warmmethod = 4;
    r->warmconc = 3;
  } else r->warmmethod = nm;
}

// The cold method of an LP relaxation under automatic Method, by size.
static void coldbysize(const RelaxMethodInputs &in, MipRelax *r) {
  // The size classes overlap in no case: 200000 nonzeros with 2000 rows and 15000 columns give
  // method 4 with 3, while 5000 columns keep method 1.
  int64_t z = in.nonzeros;
  r->coldmethod = 1;
  if (z < 500000) {
    if (z > 99999 && in.rows > 999 && in.cols > 9999) {
      r->coldmethod = 4;
      r->coldconc = 3;
    }
  } else if (in.rows >= 1000) {
    if (in.cols >= 20000) {
      r->coldmethod = 4;
      r->coldconc = in.concurrentmethod;
    } else if (in.cols > 9999) {
      r->coldmethod = 4;
      r->coldconc = 3;
    }
  }
}

void chooserelaxmethods(const RelaxMethodInputs &in, MipRelax *r) {
  r->coldconc = r->warmconc = -1;
  int method = in.method, nm = in.nodemethod;
  // The order of the tests decides: the first flag overrides every parameter, the second overrides
  // the thread rule below.
  if (in.flags & 1) {
    r->coldmethod = r->warmmethod = 2;
    return;
  }
  if (in.flags & 2) {
    if (method == 0) r->coldmethod = 0;
    else if (method == 1 || method == 5 || ((method == 3 || method == 4) && in.concurrentmethod == 3))
      r->coldmethod = 1;
    else if (nm == 2) r->coldmethod = 2;
    else r->coldmethod = (in.flags & 4) ? 1 : 2;
    r->warmmethod = nm == 2 ? 2 : nm == 0 ? 0 : 1;
    return;
  }
  // On one thread Methods 3 to 5 become 1; Method 4 with NodeMethod 0 gives cold 1 and warm 0.
  if (method >= 3 && method <= 5 && in.threads == 1) {
    r->coldmethod = 1;
    r->warmmethod = (nm == -1 || nm >= 3) ? 1 : nm;
    return;
  }
  if (method == -1) coldbysize(in, r);
  else {
    r->coldmethod = method;
    r->coldconc = in.concurrentmethod;
  }
  warmfromnodemethod(in, r);
}

// Accepts a null or partly built record. The record itself goes last, since the model and the
// adaptive rows are reached through it.
void freerelax(Env *env, MipRelax **relax) {
  if (!relax || !*relax) return;
  freerelaxmodel(*relax);
  freeadaptcons(env, &(*relax)->adaptrows);
  envfreep(env, relax);
}

int createrelax(MipWork *mip, int mode, MipRelax **out, int flag, WorkCounter *counter) {
  *out = nullptr;
  Env *env = mipenv(mip);
  // Zeroed memory lets the failure path below pass the record to freerelax before all its fields
  // are set.
  MipRelax *r = envzalloc<MipRelax>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  r->mip = mip;
  r->coldconc = r->warmconc = -1;
  r->loadednode = r->lastnode = -1.0;
  int rc = buildrelaxmodel(mip, mode, flag, &r->lpmodel);
  if (!rc) {
    Env *lpenv = r->lpmodel->env;
    // Replaces just the automatic value -1, and in the relaxation's own environment; an explicit
    // setting stays.
    if (lpenv->AggFill == -1) lpenv->AggFill = 0;
    Model *m = mip->model;
    RelaxMethodInputs in{};
    in.flags = (ispureqcp(r->lpmodel) ? 1 : 0) | (isqp(r->lpmodel) ? 2 : 0) | (hasmipparts(m) ? 4 : 0);
    in.method = env->Method;
    in.nodemethod = env->NodeMethod;
    in.concurrentmethod = env->ConcurrentMethod;
    in.threads = env->Threads;
    // Sizes come from the MIP model, while the first two flags describe the relaxation.
    in.nonzeros = m->pdata->numnz;
    in.rows = m->pdata->numconstrs;
    in.cols = m->pdata->numvars;
    chooserelaxmethods(in, r);
    lpenv->TORV_PAR_DUMP = 0;
    rc = newadaptcons(env, &r->adaptrows, mip, counter);
  }
  if (rc) {
    // *out was set to null at the start and is assigned on success alone, so the caller has
    // nothing to free after an error.
    freerelax(env, &r);
    return rc;
  }
  *out = r;
  return 0;
}

}  // namespace tvk
