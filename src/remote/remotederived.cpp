// Derived models of a remote model: those the worker builds and keeps (a
// local shell then stands for them), the in-place conversion to the fixed
// model, and the local copy of a remote model's data.
#include "remote/remotederived.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/callback.h"
#include "model/gcserial.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/remoteattr.h"
#include "remote/remoteopt.h"
#include "remote/remoteupdate.h"
#include "remote/replies.h"
#include "remote/session.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int DERIVE_PRESOLVED = 3;  // built by the presolve command (81), not by command 6


// The model part of a download (reply values 1 to 17), checked against
// the sizes it names before anything is built from it.
struct Download {
  int32_t numconstrs, numvars, objsense;
  double objcon;
  const int32_t *vbeg, *vlen, *vind;
  const double *vval, *obj, *lb, *ub, *rhs, *qval;
  const char *vtype, *sense;
  const int32_t *qrow, *qcol;
  int64_t nz, numqnz;
};

bool readdownload(ClientRec *c, Download *d) {
  const void *p[13] = {};
  int64_t n[13] = {};
  static const int32_t types[13] = {ARG_INTS,    ARG_INTS,  ARG_INTS,  ARG_DOUBLES, ARG_DOUBLES, ARG_DOUBLES, ARG_DOUBLES,
                                    ARG_CHARS,   ARG_CHARS, ARG_DOUBLES, ARG_INTS,  ARG_INTS,    ARG_DOUBLES};
  if (!replyint(c, 1, &d->numconstrs) || !replyint(c, 2, &d->numvars) || !replyint(c, 3, &d->objsense) ||
      !replydbl(c, 4, &d->objcon) || d->numconstrs < 0 || d->numvars < 0)
    return false;
  for (int k = 0; k < 13; ++k)
    if (!replyarray(c, 5 + k, types[k], &p[k], &n[k])) return false;
  int64_t nv = d->numvars, nc = d->numconstrs;
  d->vbeg = static_cast<const int32_t *>(p[0]);
  d->vlen = static_cast<const int32_t *>(p[1]);
  d->vind = static_cast<const int32_t *>(p[2]);
  d->vval = static_cast<const double *>(p[3]);
  d->obj = static_cast<const double *>(p[4]);
  d->lb = static_cast<const double *>(p[5]);
  d->ub = static_cast<const double *>(p[6]);
  d->vtype = static_cast<const char *>(p[7]);
  d->sense = static_cast<const char *>(p[8]);
  d->rhs = static_cast<const double *>(p[9]);
  d->qrow = static_cast<const int32_t *>(p[10]);
  d->qcol = static_cast<const int32_t *>(p[11]);
  d->qval = static_cast<const double *>(p[12]);
  d->nz = n[2];
  d->numqnz = n[10];
  if (n[0] != nv || n[1] != nv || n[3] != d->nz || n[4] != nv || n[5] != nv || n[6] != nv ||
      (n[7] != 0 && n[7] != nv) || n[8] != nc || n[9] != nc || n[11] != d->numqnz || n[12] != d->numqnz)
    return false;
  // Every column lies inside the matrix and every index inside the model.
  for (int64_t j = 0; j < nv; ++j)
    if (d->vbeg[j] < 0 || d->vlen[j] < 0 || int64_t{d->vbeg[j]} + d->vlen[j] > d->nz) return false;
  for (int64_t e = 0; e < d->nz; ++e)
    if (d->vind[e] < 0 || d->vind[e] >= nc) return false;
  for (int64_t t = 0; t < d->numqnz; ++t)
    if (d->qrow[t] < 0 || d->qrow[t] >= nv || d->qcol[t] < 0 || d->qcol[t] >= nv) return false;
  return true;
}

// The local model of a download, in an environment of its own that is not
// remote: the copy is solved and changed here.
int buildlocal(Env *target, const Download &d, Model **out) {
  Env *local = nullptr;
  int rc = cloneenv(target, &local, nullptr, 1);
  if (rc) return rc;
  int64_t *vbeg = nullptr;
  if (d.numvars > 0) {
    vbeg = static_cast<int64_t *>(envmalloc(target, sizeof(int64_t) * static_cast<size_t>(d.numvars)));
    if (!vbeg) rc = TVK_ERROR_OUT_OF_MEMORY;
    for (int32_t j = 0; vbeg && j < d.numvars; ++j) vbeg[j] = d.vbeg[j];
  }
  // The quadratic terms come in the user's form and go in as a change,
  // applied with the rest of the download.
  if (!rc)
    rc = loadmodelinternal(local, out, 1, 1, nullptr, d.numvars, d.numconstrs, d.objsense, d.objcon, d.obj, d.sense,
                           d.rhs, vbeg, d.vlen, d.vind, d.vval, d.lb, d.ub, d.vtype, 0, nullptr, nullptr, nullptr,
                           nullptr, nullptr, 1);
  envfree(target, vbeg);
  releaseenv(&local);
  if (!rc && d.numqnz > 0)
    rc = TVKaddqpterms(reinterpret_cast<TVKmodel *>(*out), static_cast<int>(d.numqnz), d.qrow, d.qcol, d.qval);
  if (!rc) (*out)->env->TORV_PAR_DUMP = 0;
  return rc;
}

// The SOS part of a download (5 values), added to the local model.
int addsosreply(ClientRec *c, Model *m) {
  int32_t k = 0;
  const void *t = nullptr, *b = nullptr, *i = nullptr, *w = nullptr;
  int64_t nt = 0, nb = 0, ni = 0, nw = 0;
  if (!replyint(c, 0, &k) || k < 0 || !replyarray(c, 1, ARG_INTS, &t, &nt) || !replyarray(c, 2, ARG_INTS, &b, &nb) ||
      !replyarray(c, 3, ARG_INTS, &i, &ni) || !replyarray(c, 4, ARG_DOUBLES, &w, &nw))
    return badreply(c, "the SOS constraints of a model download");
  if (k == 0) return 0;
  const int32_t *beg = static_cast<const int32_t *>(b);
  bool fits = nt == k && nb == int64_t{k} + 1 && ni == nw && beg[0] == 0 && beg[k] == ni;
  for (int32_t s = 0; fits && s < k; ++s) fits = beg[s] <= beg[s + 1];
  if (!fits) return badreply(c, "the SOS constraints of a model download");
  return TVKaddsos(reinterpret_cast<TVKmodel *>(m), k, static_cast<int>(ni), static_cast<const int *>(t), beg,
                   static_cast<const int *>(i), static_cast<const double *>(w));
}

// One general constraint of a download, in the layout of the update's
// addition record, queued on the local model.
int addgenconstrreply(ClientRec *c, Model *m) {
  CallArgs args{};
  replycallargs(c, &args);
  int rc = receivegenconstr(m, &args);
  return rc == TVK_ERROR_FILE_READ ? badreply(c, "a general constraint of a model download") : rc;
}

// The replies of a download after the model part: SOS constraints, the
// general constraints and the final status. Every reply is taken, also
// after a failure, so that none is left for the next call.
int receiverest(ClientRec *c, Model *m, int rc) {
  int got = remoterecvreplies(c, TRANSPORT_HTTP, 5, FETCHDEFAULT);
  if (got) return got;
  if (!rc && m) rc = addsosreply(c, m);
  if ((got = remoterecvreplies(c, TRANSPORT_HTTP, 1, FETCHDEFAULT))) return got;
  int32_t g = 0;
  if (!replyint(c, 0, &g) || g < 0) return badreply(c, "the general constraints of a model download");
  for (int32_t k = 0; k < g; ++k) {
    if ((got = remoterecvreplies(c, TRANSPORT_HTTP, -1, FETCHDEFAULT))) return got;
    if (!rc && m) rc = addgenconstrreply(c, m);
  }
  if ((got = remoterecvreplies(c, TRANSPORT_HTTP, 1, FETCHDEFAULT))) return got;
  int32_t status = 0;
  if (!replyint(c, 0, &status)) return badreply(c, "the end of a model download");
  return rc ? rc : status;
}

}  // namespace

int fetchremotemodel(Model *model, Env *env, Model **out, int which) {
  *out = nullptr;
  if (!env) env = model->env;
  if (isasyncbusy(model->env)) return forwardbusy(model->env);
  ClientRec *c = forwardclient(model->env);
  if (!c) return forwardnoclient(model->env);
  // Without the client lock: a callback of a remote optimisation, on the
  // thread that holds it, may ask for the copy.
  int32_t id = model->remote, flag = which;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &flag);
  int rc = remotecall(c, CMD_DOWNLOADMODEL, nullptr, 18, &args);
  if (rc) {
    clearreplies(&c->codec);
    return rc;
  }
  int32_t status = 0;
  Download d{};
  if (!replyint(c, 0, &status)) {
    rc = badreply(c, "a model download");
  } else if (status) {
    // A refused download sends nothing more.
    rc = status;
  } else {
    rc = readdownload(c, &d) ? buildlocal(env, d, out) : badreply(c, "a model download");
    rc = receiverest(c, *out, rc);
  }
  if (!rc) rc = applypendingchanges(*out);
  clearreplies(&c->codec);
  if (rc) freemodelinternal(out);
  return rc;
}

int remotederivedmodel(Model *model, Env *env, Model **out, int code) {
  *out = nullptr;
  Env *own = model->env;
  if (env && forwardmaster(env) != forwardmaster(own)) {
    seterror(own, TVK_ERROR_NOT_SUPPORTED, 1, "Unable to copy model out of Vazuvoz Arurid");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  // The worker presolves with the relay of its events; the presolved
  // model stays in the model's own environment.
  if (code == DERIVE_PRESOLVED) return remotepresolvemodel(model, out);
  if (isasyncbusy(own)) return 0;
  ClientRec *c = forwardclient(own);
  if (!c) return forwardnoclient(own);
  Env *where = env ? env : own;
  Model *shell = nullptr;
  int rc = newemptymodel(where, &shell);
  if (rc) return rc;
  int32_t id = model->remote, envid = where->remoterole, type = code;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &envid);
  addcallarg(&args, ARG_INT, 1, &type);
  lockclient(c);
  rc = remotecall(c, CMD_DERIVEDMODEL, nullptr, 12, &args);
  int32_t v[12] = {};
  if (!rc && !replyints(c, 0, 12, v)) rc = badreply(c, "a derived model");
  unlockclient(c);
  if (!rc) rc = v[0];
  if (!rc && v[1] > 0) {
    shell->remote = v[1];
    shell->env->remoterole = v[2];
    setderivedcounts(shell, v + 3);
    *out = shell;
  } else {
    freemodelinternal(&shell);
  }
  return rc;
}

int remoteconverttofixed(Model *model) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_CONVERTTOFIXED, nullptr, &args);
  // The model changed on the worker: the update brings its counts back.
  if (!rc) rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_BEGINUPDATE, nullptr, &args);
  if (!rc) rc = remoteendupdate(c, model);
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remotefeasrelax(Model *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                    const double *rhspen, double *feasobjP) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) return forwardnoclient(env);
  ProblemData *pd = model->pdata;
  uint64_t nv = pd && pd->numvars > 0 ? static_cast<uint64_t>(pd->numvars) : 0;
  uint64_t nc = pd && pd->numconstrs > 0 ? static_cast<uint64_t>(pd->numconstrs) : 0;
  int32_t id = model->remote, type = relaxobjtype, minr = minrelax;
  int32_t mask = activecallback(env) && env->cbdata ? env->cbdata->wheremask : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &mask);
  addcallarg(&args, ARG_INT, 1, &type);
  addcallarg(&args, ARG_INT, 1, &minr);
  // An absent penalty array (no relaxation of that kind) goes empty.
  addcallarg(&args, ARG_DOUBLES, lbpen ? nv : 0, lbpen);
  addcallarg(&args, ARG_DOUBLES, ubpen ? nv : 0, ubpen);
  addcallarg(&args, ARG_DOUBLES, rhspen ? nc : 0, rhspen);
  lockclient(c);
  int rc = startrelayed(model, CMD_FEASRELAX, &args, 0);
  if (!rc) {
    // The relaxation's values follow the relay whatever its outcome.
    int got = remoterecvreplies(c, TRANSPORT_HTTP, 10, FETCHDEFAULT);
    double obj = 0.0;
    int32_t v[9] = {};
    bool ok = !got && replydbl(c, 0, &obj);
    ok = ok && replyints(c, 1, 9, v);
    if (!got && !ok) got = badreply(c, "a feasibility relaxation");
    RemoteAsync *ra = remoteasyncof(env);
    rc = ra ? relayoutcome(ra) : 0;
    if (!rc) rc = got;
    if (!rc) {
      if (feasobjP) *feasobjP = obj;
      setderivedcounts(model, v);
    }
  }
  // The relaxation changed the model on the worker.
  clearattrcache(model);
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

}  // namespace tvk
