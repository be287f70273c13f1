// The serialised form of general constraints (see gcserial.h). Names go as
// strings (code 3, NUL included, count 0 for none); the receiving side also
// takes them as character arrays.
#include "model/gcserial.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "remote/argread.h"
#include "remote/callargs.h"
#include "remote/callqueue.h"
#include "remote/exchange.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// The count for "c1" is 3 and for an empty but non-null name 1, so only a missing name goes with
// count 0.
void addname(CallArgs *a, const char *name) {
  addcallarg(a, ARG_STRING, name ? std::strlen(name) + 1 : 0, name);
}

// The kind arguments after name and type.
int kindargs(const GenConstr *r, CallArgs *a, int32_t *ncoeffs) {
  // The order of the calls below is the wire format. The first argument of a kind lands in slot 2,
  // after name and type, and readkind fetches every field by slot number, so adding or moving an
  // argument here means changing readkind and argcountof too. Each array comes after the count
  // that gives its length.
  switch (r->type) {
    case GC_MAX:
    case GC_MIN:
      addcallarg(a, ARG_INT, 1, &r->resvar);
      addcallarg(a, ARG_INT, 1, &r->nvars);
      addcallarg(a, ARG_INTS, static_cast<uint64_t>(r->nvars), r->vars);
      addcallarg(a, ARG_DOUBLE, 1, &r->constant);
      return 0;
    case GC_ABS:
      addcallarg(a, ARG_INT, 1, &r->resvar);
      addcallarg(a, ARG_INT, 1, &r->argvar);
      return 0;
    case GC_AND:
    case GC_OR:
      addcallarg(a, ARG_INT, 1, &r->resvar);
      addcallarg(a, ARG_INT, 1, &r->nvars);
      addcallarg(a, ARG_INTS, static_cast<uint64_t>(r->nvars), r->vars);
      return 0;
    case GC_NORM:
      addcallarg(a, ARG_INT, 1, &r->resvar);
      addcallarg(a, ARG_INT, 1, &r->nvars);
      addcallarg(a, ARG_INTS, static_cast<uint64_t>(r->nvars), r->vars);
      addcallarg(a, ARG_DOUBLE, 1, &r->which);
      return 0;
    case GC_NL:
      addcallarg(a, ARG_INT, 1, &r->resvar);
      addcallarg(a, ARG_INT, 1, &r->nnodes);
      addcallarg(a, ARG_INTS, static_cast<uint64_t>(r->nnodes), r->opcode);
      addcallarg(a, ARG_DOUBLES, static_cast<uint64_t>(r->nnodes), r->data);
      addcallarg(a, ARG_INTS, static_cast<uint64_t>(r->nnodes), r->parent);
      return 0;
    case GC_INDICATOR:
      addcallarg(a, ARG_INT, 1, &r->binvar);
      addcallarg(a, ARG_INT, 1, &r->binval);
      addcallarg(a, ARG_INT, 1, &r->nvars);
      addcallarg(a, ARG_INTS, static_cast<uint64_t>(r->nvars), r->ind);
      addcallarg(a, ARG_DOUBLES, static_cast<uint64_t>(r->nvars), r->val);
      addcallarg(a, ARG_CHAR, 1, &r->sense);
      addcallarg(a, ARG_DOUBLE, 1, &r->rhs);
      return 0;
    case GC_PWL:
      addcallarg(a, ARG_INT, 1, &r->xvar);
      addcallarg(a, ARG_INT, 1, &r->yvar);
      addcallarg(a, ARG_INT, 1, &r->npts);
      addcallarg(a, ARG_DOUBLES, static_cast<uint64_t>(r->npts), r->xpts);
      addcallarg(a, ARG_DOUBLES, static_cast<uint64_t>(r->npts), r->ypts);
      return 0;
    default:
      // Other types are refused before anything is added for them. A null coefficient array forces
      // the count to 0, so the count argument and the array length agree whatever the record
      // holds. The count is written to the caller's variable, which outlives this function, so the
      // address given to addcallarg is still good when the call is emitted.
      if (!isgenfunctype(r->type)) return TVK_ERROR_INVALID_ARGUMENT;
      *ncoeffs = r->coeffs ? r->ncoeffs : 0;
      addcallarg(a, ARG_INT, 1, &r->xvar);
      addcallarg(a, ARG_INT, 1, &r->yvar);
      addcallarg(a, ARG_DOUBLE, 1, &r->a);
      addcallarg(a, ARG_INT, 1, ncoeffs);
      addcallarg(a, ARG_DOUBLES, static_cast<uint64_t>(*ncoeffs), r->coeffs);
      // These five take slots 7 to 11 with the length before the error, while the option codes of
      // sendoption put the error (1) before the length (2). The two orders must not be mixed up.
      addcallarg(a, ARG_INT, 1, &r->FuncPieces);
      addcallarg(a, ARG_DOUBLE, 1, &r->FuncPieceLength);
      addcallarg(a, ARG_DOUBLE, 1, &r->FuncPieceError);
      addcallarg(a, ARG_DOUBLE, 1, &r->FuncPieceRatio);
      addcallarg(a, ARG_INT, 1, &r->FuncNonlinear);
      return 0;
  }
}

int emit(Env *env, FrameCodec *codec, CallQueue *queue, int command, const CallArgs *args) {
  return sendorqueuecall(env, codec, queue, TRANSPORT_HTTP, command, args);
}

// Ascending indices of the n flags with any of mask; *idx null when none.
int flagged(Env *env, const int32_t *flags, int n, int32_t mask, int32_t **idx, int32_t *count) {
  *idx = nullptr;
  *count = 0;
  // The first pass only counts, so the array is allocated at its exact size, and the second fills
  // it with the same test. Flags {0, m, 0, m} give the indices {1, 3} and count 2. After a failed
  // allocation *idx is null and *count still 0.
  int32_t c = 0;
  for (int i = 0; i < n; ++i) c += (flags[i] & mask) != 0;
  if (c == 0) return 0;
  *idx = envalloc<int32_t>(env, static_cast<size_t>(c));
  if (!*idx) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0, k = 0; i < n; ++i)
    if (flags[i] & mask) (*idx)[k++] = i;
  *count = c;
  return 0;
}

// Sends the flagged indices as one call. With ivalues a third argument carries the new value of
// each listed index, position by position; with null ivalues, as for deletions, the call has just
// the count and the indices.
int sendlist(Env *env, FrameCodec *codec, int command, const int32_t *flags, int n, int32_t mask,
             const int32_t *ivalues) {
  int32_t *idx = nullptr, count = 0;
  int rc = flagged(env, flags, n, mask, &idx, &count);
  // Nothing is allocated in either case, so returning here leaks nothing. With no flagged entry no
  // call is made at all.
  if (rc || count == 0) return rc;
  int32_t *vals = nullptr;
  if (ivalues && !(vals = envalloc<int32_t>(env, static_cast<size_t>(count)))) rc = TVK_ERROR_OUT_OF_MEMORY;
  // ivalues has one entry per constraint, vals one per listed index: for idx {1, 3} it becomes
  // {ivalues[1], ivalues[3]}.
  for (int k = 0; !rc && ivalues && k < count; ++k) vals[k] = ivalues[idx[k]];
  if (!rc) {
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &count);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), idx);
    if (ivalues) addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), vals);
    rc = emit(env, codec, nullptr, command, &a);
  }
  envfree(env, vals);
  envfree(env, idx);
  return rc;
}

// Sends the changed names as one packed character block with the indices they belong to. It also
// changes the queue, since names without their flag bit are freed first, even if no name is left
// to send.
int sendnames(Env *env, FrameCodec *codec, PendingGenConstrs *q) {
  int n = q->nflags;
  // Names kept for constraints whose name change was taken back go now.
  for (int i = 0; i < n; ++i)
    if (!(q->flags[i] & GCF_NAME) && q->newnames[i]) envfreep(env, &q->newnames[i]);
  int32_t *idx = nullptr, count = 0;
  int rc = flagged(env, q->flags, n, GCF_NAME, &idx, &count);
  if (rc || count == 0) return rc;
  // This array only borrows the strings of newnames, so at the end the array is freed and the
  // strings stay with the queue.
  const char **names = envalloc<const char *>(env, static_cast<size_t>(count));
  char *packed = nullptr;
  uint64_t size = 0;
  if (!names) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; !rc && k < count; ++k) names[k] = q->newnames[idx[k]];
  if (!rc) rc = packstrings(env, count, names, &size, &packed);
  if (!rc) {
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &count);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), idx);
    addcallarg(&a, ARG_CHARS, size, packed);
    rc = emit(env, codec, nullptr, GCCALL_NAMES, &a);
  }
  envfree(env, packed);
  envfree(env, names);
  envfree(env, idx);
  return rc;
}

// Option codes of call 142 in order, with the bit and the value array.
int sendoption(Env *env, FrameCodec *codec, const PendingGenConstrs *q, int32_t option) {
  // Indexed by the option code, so this order has to match the choice of value array below and the
  // range 0 to 4 that sendpendinggenconstrs runs through.
  static const int32_t bits[5] = {GCF_FUNCPIECES, GCF_FUNCPIECEERROR, GCF_FUNCPIECELENGTH, GCF_FUNCPIECERATIO,
                                  GCF_FUNCNONLINEAR};
  const int32_t *ints = option == 0 ? q->newfuncpieces : option == 4 ? q->newfuncnonlinear : nullptr;
  const double *dbls = option == 1   ? q->newfuncpieceerror
                       : option == 2 ? q->newfuncpiecelength
                       : option == 3 ? q->newfuncpieceratio
                                     : nullptr;
  // At most one of the two pointers is set. Both are null when no value array exists for this
  // option, and then no call is made.
  if (!ints && !dbls) return 0;
  int32_t *idx = nullptr, count = 0;
  int rc = flagged(env, q->flags, q->nflags, bits[option], &idx, &count);
  if (rc) return rc;
  // A count of 0 does not end the function as it does in sendlist: the call still goes out, with
  // count 0 and null arrays.
  double *vals = count ? envalloc<double>(env, static_cast<size_t>(count)) : nullptr;
  if (count && !vals) rc = TVK_ERROR_OUT_OF_MEMORY;
  // Integer options are widened to double, which is exact for 32-bit values, so all five options
  // share one argument layout.
  for (int k = 0; !rc && k < count; ++k) vals[k] = ints ? static_cast<double>(ints[idx[k]]) : dbls[idx[k]];
  if (!rc) {
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &option);
    addcallarg(&a, ARG_INT, 1, &count);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), idx);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(count), vals);
    rc = emit(env, codec, nullptr, GCCALL_OPTION, &a);
  }
  envfree(env, vals);
  envfree(env, idx);
  return rc;
}

}  // namespace

int sendgenconstr(Env *env, FrameCodec *codec, CallQueue *queue, int command, const GenConstr *rec) {
  CallArgs a{};
  // Declared here rather than in kindargs because its address becomes part of the argument list,
  // which is used until emit returns.
  int32_t ncoeffs = 0;
  addname(&a, rec->name);
  addcallarg(&a, ARG_INT, 1, &rec->type);
  int rc = kindargs(rec, &a, &ncoeffs);
  // The argument list is incomplete at this point, so it is dropped and no part of the record is
  // sent.
  if (rc) {
    seterror(env, rc, 1, "Unknown general constraint type %d", rec->type);
    return rc;
  }
  return emit(env, codec, queue, command, &a);
}

int sendgenconstrlist(Env *env, FrameCodec *codec, int batch, int command, int count, GenConstr *const *records) {
  CallQueue *queue = nullptr;
  int rc = 0;
  // A queue exists only when there is a worker, a batch is wanted and there is something to send.
  // Otherwise queue stays null and each record is emitted on its own.
  if (codec && batch && count > 0 && (rc = newcallqueue(env, &queue))) return rc;
  // While a queue is in use the codec is withheld, because a codec would take precedence and send
  // the record at once.
  for (int k = 0; !rc && k < count; ++k) rc = sendgenconstr(env, queue ? nullptr : codec, queue, command, records[k]);
  // The batch leaves only if every record was added. After a failure part way, the queue is freed
  // without being flushed.
  if (!rc && queue) rc = flushcallqueue(codec, TRANSPORT_HTTP, queue);
  freecallqueue(env, &queue);
  return rc;
}

int sendpendinggenconstrs(Env *env, Model *model, FrameCodec *codec) {
  PendingGenConstrs *q = model->pending ? model->pending->genconstrs : nullptr;
  if (!q) return 0;
  // Additions go first and unbatched. The steps after them stop at the first failure, so calls
  // already emitted are not taken back.
  int rc = sendgenconstrlist(env, codec, 0, GCCALL_ADD, q->count, q->queued);
  // Without a flag array there are no changes to existing constraints, and the lists below would
  // have nothing to index.
  if (rc || !q->flags) return rc;
  if ((rc = sendlist(env, codec, GCCALL_DELETE, q->flags, q->nflags, GCF_DELETE, nullptr))) return rc;
  if (q->newiisforce && (rc = sendlist(env, codec, GCCALL_IISFORCE, q->flags, q->nflags, GCF_IISFORCE, q->newiisforce)))
    return rc;
  if (q->newnames && (rc = sendnames(env, codec, q))) return rc;
  for (int32_t option = 0; !rc && option < 5; ++option) rc = sendoption(env, codec, q, option);
  return rc;
}

namespace {

// The kind arguments of a call 132 into args; slot numbers follow the
// name (0) and the type (1).
void readkind(ArgReader &in, int type, GenConstrArgs *g) {
  // Each count is read before the array that depends on it, and the order must stay so because the
  // count is passed on to in.array. Bad arguments are not reported here: the caller looks at
  // in.fault afterwards and until then must not use the fields.
  switch (type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      g->resvar = in.i32(2);
      g->nvars = in.i32(3);
      g->vars = in.array<int>(4, ARG_INTS, g->nvars);
      // Slot 5 is the constant for MAX and MIN but the norm's order for NORM; AND and OR end at
      // slot 4.
      if (type == GC_MAX || type == GC_MIN) g->constant = in.dbl(5);
      if (type == GC_NORM) g->which = in.dbl(5);
      return;
    case GC_ABS:
      g->resvar = in.i32(2);
      g->argvar = in.i32(3);
      return;
    case GC_NL:
      g->resvar = in.i32(2);
      g->nnodes = in.i32(3);
      g->opcode = in.array<int>(4, ARG_INTS, g->nnodes);
      g->data = in.array<double>(5, ARG_DOUBLES, g->nnodes);
      g->parent = in.array<int>(6, ARG_INTS, g->nnodes);
      return;
    case GC_INDICATOR:
      g->binvar = in.i32(2);
      g->binval = in.i32(3);
      g->nvars = in.i32(4);
      g->ind = in.array<int>(5, ARG_INTS, g->nvars);
      g->val = in.array<double>(6, ARG_DOUBLES, g->nvars);
      g->sense = in.chr(7);
      g->rhs = in.dbl(8);
      return;
    case GC_PWL:
      g->xvar = in.i32(2);
      g->yvar = in.i32(3);
      g->npts = in.i32(4);
      g->xpts = in.array<double>(5, ARG_DOUBLES, g->npts);
      g->ypts = in.array<double>(6, ARG_DOUBLES, g->npts);
      return;
    default:
      g->xvar = in.i32(2);
      g->yvar = in.i32(3);
      g->a = in.dbl(4);
      g->ncoeffs = in.i32(5);
      g->coeffs = in.array<double>(6, ARG_DOUBLES, g->ncoeffs);
      g->options[FO_PIECES] = in.i32(7);
      g->options[FO_PIECELENGTH] = in.dbl(8);
      g->options[FO_PIECEERROR] = in.dbl(9);
      g->options[FO_PIECERATIO] = in.dbl(10);
      g->options[FO_NONLINEAR] = in.i32(11);
      return;
  }
}

// Total number of arguments, name and type included, thus one more than the highest slot readkind
// uses. For INDICATOR the last slot is 8 and the count 9.
int argcountof(int type) {
  switch (type) {
    case GC_MAX: case GC_MIN: return 6;
    case GC_ABS: return 4;
    case GC_AND: case GC_OR: return 5;
    case GC_NORM: return 6;
    case GC_NL: return 7;
    case GC_INDICATOR: return 9;
    case GC_PWL: return 7;
    default: return 12;
  }
}

}  // namespace

int readgenconstrargs(Env *env, const CallArgs *args, const char **name, int *type, GenConstrArgs *g) {
  ArgReader in(args);
  *name = in.str(0);
  *type = in.i32(1);
  *g = GenConstrArgs{};
  // Checked before the type is used, since a failed read leaves no type to rely on. The outputs
  // have been written by now even when the function fails.
  if (in.fault) return TVK_ERROR_FILE_READ;
  if (*type < 0 || *type >= NUM_GENCONSTR_TYPES) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unknown general constraint type %d", *type);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  readkind(in, *type, g);
  // The count also catches surplus arguments: an ABS call with five would read without a fault,
  // but four are expected.
  if (in.fault || in.count() != argcountof(*type)) return TVK_ERROR_FILE_READ;
  return 0;
}

int receivegenconstr(Model *model, const CallArgs *args) {
  Env *env = model->env;
  const char *name = nullptr;
  int type = 0;
  GenConstrArgs g{};
  int rc = readgenconstrargs(env, args, &name, &type, &g);
  if (rc) return rc;
  if (env->IgnoreNames) name = nullptr;
  GenConstr *rec = nullptr;
  rc = newgenconstr(model, &rec, name, type, &g);
  if (!rc) rc = queuegenconstr(model, &rec);
  // The record is freed here only if rec is still set, which covers a failed queueing. A queue
  // call that keeps the record must therefore clear the pointer.
  if (rec) freegenconstr(env, &rec);
  return rc;
}

}  // namespace tvk
