#include "remote/remoteupdate.h"

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pending.h"
#include "model/pdata.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/replies.h"

namespace tvk {

// Only a model without changes to send is current on the worker so far.
int remoteupdatemodel(Model *model) {
  if (!haspendingchanges(model) && !model->warmstart) return 0;
  return unbuilt(model->env, "updating a model on a server");
}

int writechangerecords(Model *model, ClientRec *, int) { return unbuilt(model->env, "model change records"); }

int remoteendupdate(ClientRec *c, Model *model) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_ENDUPDATE, nullptr, &args);
  if (!rc) rc = remoterecvreplies(c, TRANSPORT_HTTP, 19, FETCHDEFAULT);
  if (rc) return rc;
  int32_t v[19];
  for (int k = 0; k < 19; ++k)
    if (!replyint(c, k, &v[k])) {
      seterror(c->env, TVK_ERROR_NETWORK, 1, "Unexpected reply to the end of a model update");
      return TVK_ERROR_NETWORK;
    }
  // The worker's counts stand for the model's, whatever the status: they
  // are those of its model as it now is.
  ProblemData *pd = model->pdata;
  if (pd) {
    pd->numconstrs = v[1];
    pd->numvars = v[2];
    pd->modelsense = v[3];
    pd->numsos = v[4];
    pd->numqconstrs = v[5];
    pd->numbilinear = v[6];
    pd->numgenconstrs = v[7];
    pd->numnlconstrs = v[8];
    pd->numobj = v[9];
    pd->remotecounts[0] = v[10];
    pd->remotecounts[3] = v[11];
    pd->numscen = v[12];
    pd->remotecounts[1] = v[14];
    pd->numint = v[15];
    pd->numbin = v[16];
    pd->numqnz = v[17];
    pd->remotecounts[2] = v[18];
  }
  model->nmipstarts = v[13];
  return v[0];
}

}  // namespace tvk
