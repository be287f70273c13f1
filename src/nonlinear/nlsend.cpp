/*
 * Turns a nonlinear-constraint record into one call whose arguments follow the order
 * replaynlconstr reads. sendnlconstr checks the record, packs five common arguments and a tail
 * chosen by type, then hands them to sendorqueuecall. nlconstrargcount also serves as the type
 * check, so the two must change together.
 */
#include "nonlinear/nlsend.h"

#include <cstring>

#include "env/errors.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "remote/callargs.h"
#include "remote/callqueue.h"
#include "remote/exchange.h"

namespace tvk {

namespace {

bool hasparam(int type) { return type == FT_EXPA || type == FT_LOGA || type == FT_POW || type == FT_SIGNPOW; }

}  // namespace

// The counts match what sendnlconstr packs: five common arguments, plus four for an expression,
// two for a polynomial or one for a parameter.
int nlconstrargcount(int type) {
  if (type == NLTYPE_EXPR) return 9;
  if (type == FT_POLY) return 7;
  if (hasparam(type)) return 6;
  return type > FT_POLY && type <= NLTYPE_MAXFUNC ? 5 : 0;
}

int sendnlconstr(Env *env, FrameCodec *codec, CallQueue *queue, int command, const NlConstr *rec) {
  if (!nlconstrargcount(rec->type) || (rec->type == NLTYPE_EXPR && !rec->expr) || (rec->type == FT_POLY && !rec->poly))
    return TVK_ERROR_INVALID_ARGUMENT;
  CallArgs a{};
  // The length includes the terminating zero; a missing name goes out with length 0.
  addcallarg(&a, ARG_STRING, rec->name ? std::strlen(rec->name) + 1 : 0, rec->name);
  addcallarg(&a, ARG_INT, 1, &rec->type);
  addcallarg(&a, ARG_CHAR, 1, &rec->sense);
  addcallarg(&a, ARG_INT, 1, &rec->resvar);
  addcallarg(&a, ARG_INT, 1, &rec->argvar);
  if (rec->type == NLTYPE_EXPR) {
    const NlExpr *e = rec->expr;
    uint64_t n = static_cast<uint64_t>(e->nnodes);
    addcallarg(&a, ARG_INT, 1, &e->nnodes);
    addcallarg(&a, ARG_INTS, n, e->opcode);
    addcallarg(&a, ARG_INTS, n, e->parent);
    addcallarg(&a, ARG_DOUBLES, n, e->data);
  } else if (rec->type == FT_POLY) {
    addcallarg(&a, ARG_INT, 1, &rec->poly->ncoefs);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(rec->poly->ncoefs), rec->poly->coefs);
  } else if (hasparam(rec->type)) {
    addcallarg(&a, ARG_DOUBLE, 1, &rec->param);
  }
  return sendorqueuecall(env, codec, queue, TRANSPORT_HTTP, command, &a);
}

int sendnlconstrlist(Env *env, FrameCodec *codec, const NlConstrList *list) {
  // A null list sends nothing and succeeds. Records sent before an error stay sent.
  for (int k = 0; list && k < list->count; ++k)
    if (int rc = sendnlconstr(env, codec, nullptr, NLCALL_ADD, list->items[k])) return rc;
  return 0;
}

}  // namespace tvk
