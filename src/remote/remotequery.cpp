// Queries of a remote model's data: each sends one numbered command with
// the public call's arguments, waits for its reply and copies the reply
// values into the caller's outputs. A reply whose values do not have the
// types and sizes the command promises is refused as a network error and
// nothing of it is copied, so that a damaged reply never writes past the
// caller's arrays.
#include "remote/remotequery.h"

#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/gcget.h"
#include "model/gcserial.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/replies.h"
#include "remote/session.h"

namespace tvk {

namespace {

// Refuses while an asynchronous optimisation runs or without a session;
// else takes the client lock.
int begin(Model *model, ClientRec **c) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  *c = forwardclient(env);
  if (!*c) return forwardnoclient(env);
  lockclient(*c);
  return 0;
}

int finish(Model *model, ClientRec *c, int rc) {
  unlockclient(c);
  if (rc) remotecheckerror(model->env, rc);
  return rc;
}

// The call and its status (reply value 0).
int call(ClientRec *c, int command, int expected, const CallArgs *args, const char *what) {
  int rc = remotecall(c, command, nullptr, expected, args);
  if (rc) return rc;
  int32_t status = 0;
  if (!replyint(c, 0, &status)) return badreply(c, what);
  return status;
}

// Reply value k as an array of the given type with at most max elements;
// false when it is another type or longer.
bool replylist(ClientRec *c, int k, int32_t type, int64_t max, const void **data, int64_t *count) {
  return replyarray(c, k, type, data, count) && *count <= max;
}

template <class T>
void copyout(T *out, const void *data, int64_t count) {
  if (out && count > 0) std::memcpy(out, data, sizeof(T) * static_cast<size_t>(count));
}

// Rows or columns of the matrix (commands 19 and 20).
int matrixquery(Model *model, int command, size_t *numnz, size_t *beg, int *ind, double *val, int start, int len,
                const char *what) {
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, first = start, count = len, want = beg && ind && val ? 1 : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &first);
  addcallarg(&args, ARG_INT, 1, &count);
  addcallarg(&args, ARG_INT, 1, &want);
  rc = call(c, command, 5, &args, what);
  int64_t nz = 0;
  if (!rc && (!replyint64(c, 1, &nz) || nz < 0)) rc = badreply(c, what);
  const void *b = nullptr, *i = nullptr, *v = nullptr;
  int64_t nb = 0, ni = 0, nv = 0;
  if (!rc && want &&
      !(replylist(c, 2, ARG_INT64S, len > 0 ? len : 0, &b, &nb) && replylist(c, 3, ARG_INTS, nz, &i, &ni) &&
        replylist(c, 4, ARG_DOUBLES, nz, &v, &nv) && ni == nv))
    rc = badreply(c, what);
  if (!rc) {
    if (numnz) *numnz = static_cast<size_t>(nz);
    for (int64_t k = 0; k < nb; ++k) {
      int64_t x;
      std::memcpy(&x, static_cast<const char *>(b) + k * sizeof x, sizeof x);
      beg[k] = static_cast<size_t>(x);
    }
    copyout(ind, i, ni);
    copyout(val, v, nv);
  }
  return finish(model, c, rc);
}

// A lookup by name (commands 24, 25 and 70).
int namequery(Model *model, int command, const char *name, int *index, const char *what) {
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_STRING, std::strlen(name) + 1, name);
  rc = call(c, command, 2, &args, what);
  int32_t found = -1;
  if (!rc && !replyint(c, 1, &found)) rc = badreply(c, what);
  if (!rc) *index = found;
  return finish(model, c, rc);
}

// The reply of one general constraint: checked by the reader of the
// serialised form, so that no count in it reaches past its arrays, then
// rebuilt against the model and read as a local record is.
int readgenconstrreply(Model *model, ClientRec *c, int type, const GenConstrOut *out, const char *what) {
  CallArgs reply{};
  replycallargs(c, &reply);
  const char *name = nullptr;
  int rtype = 0;
  GenConstrArgs g{};
  int rc = readgenconstrargs(model->env, &reply, &name, &rtype, &g);
  if (rc) return badreply(c, what);
  const void *fields[MAXCALLARGS] = {};
  for (int k = 0; k < reply.numargs; ++k) fields[k] = reply.arg[k].data;
  fields[0] = name;
  return readgenconstrdata(model, fields, type, out);
}

}  // namespace

int remotegetcoeff(Model *model, int row, int col, double *value) {
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, r = row, j = col;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &r);
  addcallarg(&args, ARG_INT, 1, &j);
  rc = remotecall(c, CMD_GETCOEFF, nullptr, 2, &args);
  int32_t status = 0;
  double v = 0.0;
  if (!rc && !(replyint(c, 0, &status) && replydbl(c, 1, &v))) rc = badreply(c, "a coefficient query");
  if (!rc) {
    *value = v;
    rc = status;
  }
  return finish(model, c, rc);
}

int remotegetvars(Model *model, size_t *numnz, size_t *vbeg, int *vind, double *vval, int start, int len) {
  return matrixquery(model, CMD_GETVARS, numnz, vbeg, vind, vval, start, len, "a column query");
}

int remotegetconstrs(Model *model, size_t *numnz, size_t *cbeg, int *cind, double *cval, int start, int len) {
  return matrixquery(model, CMD_GETCONSTRS, numnz, cbeg, cind, cval, start, len, "a row query");
}

int remotegetsos(Model *model, int *nummembers, int *sostype, int *beg, int *ind, double *weight, int start,
                 int len) {
  static const char what[] = "an SOS query";
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, first = start, count = len, want = sostype && beg && ind && weight ? 1 : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &first);
  addcallarg(&args, ARG_INT, 1, &count);
  addcallarg(&args, ARG_INT, 1, &want);
  rc = call(c, CMD_GETSOS, 6, &args, what);
  int32_t members = 0;
  if (!rc && (!replyint(c, 1, &members) || members < 0)) rc = badreply(c, what);
  const void *t = nullptr, *b = nullptr, *i = nullptr, *w = nullptr;
  int64_t nt = 0, nb = 0, ni = 0, nw = 0;
  int64_t sets = len > 0 ? len : 0;
  if (!rc && want &&
      !(replylist(c, 2, ARG_INTS, sets, &t, &nt) && replylist(c, 3, ARG_INTS, sets, &b, &nb) &&
        replylist(c, 4, ARG_INTS, members, &i, &ni) && replylist(c, 5, ARG_DOUBLES, members, &w, &nw) &&
        ni == nw))
    rc = badreply(c, what);
  if (!rc) {
    *nummembers = members;
    copyout(sostype, t, nt);
    copyout(beg, b, nb);
    copyout(ind, i, ni);
    copyout(weight, w, nw);
  }
  return finish(model, c, rc);
}

int remotegetq(Model *model, int *numqnz, int *qrow, int *qcol, double *qval) {
  static const char what[] = "a quadratic objective query";
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, want = qrow && qcol && qval ? 1 : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &want);
  rc = call(c, CMD_GETQ, 5, &args, what);
  int32_t n = 0;
  if (!rc && (!replyint(c, 1, &n) || n < 0)) rc = badreply(c, what);
  const void *r = nullptr, *k = nullptr, *v = nullptr;
  int64_t nr = 0, nk = 0, nv = 0;
  if (!rc && want &&
      !(replylist(c, 2, ARG_INTS, n, &r, &nr) && replylist(c, 3, ARG_INTS, n, &k, &nk) &&
        replylist(c, 4, ARG_DOUBLES, n, &v, &nv) && nr == nk && nk == nv))
    rc = badreply(c, what);
  if (!rc) {
    *numqnz = n;
    copyout(qrow, r, nr);
    copyout(qcol, k, nk);
    copyout(qval, v, nv);
  }
  return finish(model, c, rc);
}

int remotegetqconstr(Model *model, int qconstr, int *numlnz, int *lind, double *lval, int *numqnz, int *qrow,
                     int *qcol, double *qval) {
  static const char what[] = "a quadratic constraint query";
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, q = qconstr, want = lind || lval || qrow || qcol || qval ? 1 : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &q);
  addcallarg(&args, ARG_INT, 1, &want);
  rc = call(c, CMD_GETQCONSTR, 8, &args, what);
  int32_t nl = 0, nq = 0;
  if (!rc && (!replyint(c, 1, &nl) || !replyint(c, 4, &nq) || nl < 0 || nq < 0)) rc = badreply(c, what);
  const void *li = nullptr, *lv = nullptr, *r = nullptr, *k = nullptr, *v = nullptr;
  int64_t nli = 0, nlv = 0, nr = 0, nk = 0, nv = 0;
  // Each array is checked whether or not its output is given: a reply
  // that breaks its own layout is not trusted for the rest either.
  if (!rc && want &&
      !(replylist(c, 2, ARG_INTS, nl, &li, &nli) && replylist(c, 3, ARG_DOUBLES, nl, &lv, &nlv) &&
        replylist(c, 5, ARG_INTS, nq, &r, &nr) && replylist(c, 6, ARG_INTS, nq, &k, &nk) &&
        replylist(c, 7, ARG_DOUBLES, nq, &v, &nv) && nli == nlv && nr == nk && nk == nv))
    rc = badreply(c, what);
  if (!rc) {
    *numlnz = nl;
    *numqnz = nq;
    copyout(lind, li, nli);
    copyout(lval, lv, nlv);
    copyout(qrow, r, nr);
    copyout(qcol, k, nk);
    copyout(qval, v, nv);
  }
  return finish(model, c, rc);
}

int remotegetpwlobj(Model *model, int var, int *npoints, double *x, double *y) {
  static const char what[] = "a piecewise-linear objective query";
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, j = var, want = x && y ? 1 : 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &j);
  addcallarg(&args, ARG_INT, 1, &want);
  rc = call(c, CMD_GETPWLOBJ, 4, &args, what);
  int32_t n = 0;
  if (!rc && (!replyint(c, 1, &n) || n < 0)) rc = badreply(c, what);
  const void *px = nullptr, *py = nullptr;
  int64_t nx = 0, ny = 0;
  if (!rc && want && n > 0 &&
      !(replylist(c, 2, ARG_DOUBLES, n, &px, &nx) && replylist(c, 3, ARG_DOUBLES, n, &py, &ny) && nx == n &&
        ny == n))
    rc = badreply(c, what);
  if (!rc) {
    *npoints = n;
    copyout(x, px, nx);
    copyout(y, py, ny);
  }
  return finish(model, c, rc);
}

int remotegetvarbyname(Model *model, const char *name, int *index) {
  return namequery(model, CMD_GETVARBYNAME, name, index, "a variable lookup");
}

int remotegetconstrbyname(Model *model, const char *name, int *index) {
  return namequery(model, CMD_GETCONSTRBYNAME, name, index, "a constraint lookup");
}

int remotegetqconstrbyname(Model *model, const char *name, int *index) {
  return namequery(model, CMD_GETQCONSTRBYNAME, name, index, "a quadratic constraint lookup");
}

int remotegetjsonsol(Model *model, char **text) {
  static const char what[] = "a JSON solution query";
  *text = nullptr;
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  rc = call(c, CMD_GETJSONSOL, 2, &args, what);
  FrameCodec &f = c->codec;
  if (!rc && (f.replytype[1] != ARG_STRING || f.replycount[1] < 0 || (f.replycount[1] > 0 && !f.replydata[1])))
    rc = badreply(c, what);
  if (!rc) {
    size_t n = f.replycount[1] > 0 ? strnlen(static_cast<const char *>(f.replydata[1]), f.replycount[1]) : 0;
    if (n > 0) {
      // The caller releases the text with the C library's free.
      char *copy = static_cast<char *>(std::malloc(n + 1));
      if (!copy) {
        seterror(model->env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory");
        rc = TVK_ERROR_OUT_OF_MEMORY;
      } else {
        std::memcpy(copy, f.replydata[1], n);
        copy[n] = '\0';
        *text = copy;
      }
    }
  }
  return finish(model, c, rc);
}

int remotegetgenconstr(Model *model, int index, int type, const GenConstrOut *out) {
  static const char what[] = "a general constraint query";
  ClientRec *c = nullptr;
  int rc = begin(model, &c);
  if (rc) return rc;
  int32_t id = model->remote, i = index;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &i);
  rc = remotecallstatus(c, CMD_GETGENCONSTR, nullptr, &args);
  // The constraint follows a successful status only, in the layout of the
  // update's addition record.
  if (!rc) rc = remoterecvreplies(c, TRANSPORT_HTTP, -1, FETCHDEFAULT);
  // A failure of the local read (another kind than asked for, a record
  // this model refuses) keeps its own text: only the worker's failures
  // fetch the worker's.
  int local = rc ? 0 : readgenconstrreply(model, c, type, out, what);
  if (local) {
    unlockclient(c);
    return local;
  }
  return finish(model, c, rc);
}

}  // namespace tvk
