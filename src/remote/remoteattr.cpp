/*
 * Reads attributes of a model that lives on a server and keeps the answers in a cache with one row
 * per attribute. getcachedattr checks a request, lets fetchcachedattr fill the row if it is empty,
 * and copies the wanted elements out. Attributes marked through TVKprefetchattr wait until the
 * first fetch of a missing row and then travel together in one request. validateattrcache runs
 * before rows are used and drops those whose selector parameter has changed. Replies are read
 * while the client lock is still held, because they sit in the client's codec. Model-level strings
 * bypass the cache and are handed out from the client's kept text.
 */
#include "remote/remoteattr.h"

#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/get.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/replies.h"
#include "remote/session.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Attributes whose values follow a selector parameter; they are dropped
// from the cache when it changes.
const char *const STARTNUMATTRNAMES[] = {"Start"};
const char *const SOLNUMATTRNAMES[] = {
    "PoolNX",           "Xn",          "ObjNVal",           "PoolNObjVal",      "PoolObjVal",
    "PoolNMaxVio",      "PoolNBoundVio", "PoolNBoundVioIndex", "PoolNBoundVioSum", "PoolNConstrVio",
    "PoolNConstrVioIndex", "PoolNConstrVioSum", "PoolNIntVio", "PoolNIntVioIndex", "PoolNIntVioSum"};
const char *const OBJPASSNUMATTRNAMES[] = {
    "ObjPassNIterCount", "ObjPassNMIPGap", "ObjPassNNodeCount",    "ObjPassNObjBound", "ObjPassNObjVal",
    "ObjPassNOpenNodeCount", "ObjPassNRuntime", "ObjPassNStatus", "ObjPassNWork"};
const char *const OBJNUMATTRNAMES[] = {"ObjN",     "ObjNVal",   "ObjNCon",  "ObjNWeight", "ObjNPriority",
                                       "ObjNRelTol", "ObjNAbsTol", "ObjNName", "ObjNPass"};
const char *const SCENARIONUMATTRNAMES[] = {"ScenNLB", "ScenNUB", "ScenNObj",      "ScenNRHS",
                                            "ScenNName", "ScenNX", "ScenNObjBound", "ScenNObjVal"};


AttrCache *cacheof(Model *model) { return model->attrindex ? model->attrindex->cache : nullptr; }

// A row counts as answered with either a value or a nonzero status, so an attribute known to be
// unavailable is not asked for again.
bool held(const AttrCache *c, int row) { return c->statuses[row] != 0 || c->values[row] != nullptr; }

void dropentry(Model *model, AttrCache *c, int row) {
  // findattr answers a negative row for a name the index lacks, which makes dropping such a name
  // do nothing.
  if (row < 0 || row >= c->count) return;
  envfreep(model->env, &c->values[row]);
  c->statuses[row] = 0;
}

template <size_t N>
void droplist(Model *model, AttrCache *c, const char *const (&names)[N]) {
  for (const char *name : names) dropentry(model, c, findattr(model, name));
}

// Reply slot k of the last exchange: its type, element count and data.
bool replyslot(ClientRec *c, int k, int32_t *type, int64_t *count, const void **data) {
  const FrameCodec &f = c->codec;
  // An empty slot may come without data, so a caller may touch the pointer only when the count is
  // above 0. A negative count is refused.
  if (k < 0 || k >= f.numreplies || f.replycount[k] < 0 || (f.replycount[k] > 0 && !f.replydata[k])) return false;
  *type = f.replytype[k];
  *count = f.replycount[k];
  *data = f.replydata[k];
  return true;
}

// The packed names of a reply hold at least count NUL-ended strings.
bool holdsnames(const char *p, uint64_t bytes, int64_t count) {
  // With the 5 bytes "a", NUL, "bc", NUL and count 2, the position goes 0, 2, 5 and the check
  // passes; with count 3 nothing is left at 5 and it fails. Bytes after the last wanted name are
  // not looked at.
  uint64_t at = 0;
  for (int64_t i = 0; i < count; ++i) {
    const void *end = at < bytes ? std::memchr(p + at, '\0', bytes - at) : nullptr;
    if (!end) return false;
    at = static_cast<uint64_t>(static_cast<const char *>(end) - p) + 1;
  }
  return true;
}

// Replaces the client's kept text by a NUL-ended copy of n bytes.
int keeptext(ClientRec *c, Env *env, const void *data, uint64_t n) {
  // The copy is made before the old text is freed, so running out of memory leaves the old text in
  // place. The extra byte is for the closing NUL.
  char *copy = static_cast<char *>(envmalloc(env, n + 1));
  if (!copy) {
    seterror(env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory");
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (n) std::memcpy(copy, data, n);
  copy[n] = '\0';
  // From here on, pointers that remotegetattr gave out for an earlier string are no longer valid.
  envfreep(env, &c->kepttext);
  c->kepttext = copy;
  return 0;
}

// Copies count elements of value type `type` from reply slot 1: strings as
// packed names that become the kept text, the others checked against the
// array code of the type and copied whole.
int takeelements(ClientRec *c, Env *env, int type, int64_t count, void *values) {
  int32_t t = 0;
  int64_t n = 0;
  const void *data = nullptr;
  if (!replyslot(c, 1, &t, &n, &data)) return badreply(c, "an attribute read");
  if (type == ATTR_STR) {
    // For strings the slot's count is a number of bytes, not of names, so the names are counted by
    // their NULs before unpacknames walks over them.
    if (t != ARG_CHARS || !holdsnames(static_cast<const char *>(data), static_cast<uint64_t>(n), count))
      return badreply(c, "an attribute read");
    int rc = keeptext(c, env, data, static_cast<uint64_t>(n));
    if (!rc) unpacknames(static_cast<int>(count), c->kepttext, static_cast<char **>(values));
    return rc;
  }
  // Adding ARG_CHARS to an attribute type gives the code of its array form. Type and count must
  // both match exactly, since the caller's array has room for just count elements.
  int32_t code = type + ARG_CHARS;
  if (t != code || argtypeinvalid(code, static_cast<uint64_t>(n)) || n != count)
    return badreply(c, "an attribute read");
  uint64_t bytes = argbytesize(code, static_cast<uint64_t>(count));
  if (bytes) std::memcpy(values, data, bytes);
  return 0;
}

// One model-level value of type char, int or double from reply slot 1.
int takescalar(ClientRec *c, int type, void *value) {
  int32_t t = 0;
  int64_t n = 0;
  const void *data = nullptr;
  // A scalar reply carries the attribute type itself as its code, without the array offset.
  // Strings are refused here; remotegetattr takes them in itself.
  if (type < ATTR_CHAR || type > ATTR_DBL || !replyslot(c, 1, &t, &n, &data) || t != type || n != 1)
    return badreply(c, "an attribute read");
  std::memcpy(value, data, argbytesize(t, 1));
  return 0;
}

// A string array block rebuilt from the kept text of the last string reply:
// the element pointers followed by a copy of the packed strings.
int rebuildstrings(Model *model, ClientRec *c, const AttrEntry *e, void **block) {
  int64_t count = 0;
  attrelemcount(model, e, &count, nullptr);
  const char *packed = c ? c->kepttext : nullptr;
  uint64_t textbytes = 0;
  // Walks the packed names to find their total length, relying on holdsnames having found count of
  // them. It has to run before another string reply replaces the kept text.
  if (packed)
    for (int64_t i = 0; i < count; ++i) textbytes += std::strlen(packed + textbytes) + 1;
  uint64_t ptrbytes = static_cast<uint64_t>(count) * sizeof(char *);
  // Two names "x" and "yz" with 8-byte pointers take 16 bytes of pointers, 5 of text and 1 spare,
  // 22 in all. The spare byte keeps the size above 0 when there are no elements. Pointers and text
  // share one block, so a single envfree releases both.
  char *fresh = static_cast<char *>(envcalloc(model->env, 1, ptrbytes + textbytes + 1));
  if (!fresh) return TVK_ERROR_OUT_OF_MEMORY;
  char **ptrs = reinterpret_cast<char **>(fresh);
  if (packed) {
    std::memcpy(fresh + ptrbytes, packed, textbytes);
    unpacknames(static_cast<int>(count), fresh + ptrbytes, ptrs);
  }
  envfree(model->env, *block);
  *block = fresh;
  return 0;
}

// The value of one attribute of a prefetch reply, into the cache.
int storeprefetched(Model *model, ClientRec *c, AttrEntry *e) {
  Env *env = model->env;
  int32_t status = 0;
  // Each prefetched attribute answers with two values, its status and then its data.
  if (c->codec.numreplies != 2 || !replyint(c, 0, &status)) return badreply(c, "an attribute prefetch");
  void *block = nullptr;
  // A status takes the place of the value; storecachedattr decides whether it is worth keeping.
  if (status) return storecachedattr(model, e, status, &block);
  // Never marked, so never asked for; nothing to keep.
  if (e->kind == ATTR_MODEL && e->type == ATTR_STR) return 0;
  int64_t count = 0;
  uint64_t bytes = 0;
  attrelemcount(model, e, &count, &bytes);
  // At least one byte is allocated, so an attribute without elements still gets a block and its
  // row counts as held.
  block = envcalloc(env, 1, bytes ? bytes : 1);
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = e->kind == ATTR_MODEL ? takescalar(c, e->type, block) : takeelements(c, env, e->type, count, block);
  if (rc) {
    envfree(env, block);
    return rc;
  }
  return storecachedattr(model, e, 0, &block);
}

// Copies what a query asks for out of a cached block.
void copycached(const AttrEntry *e, int type, int first, int len, const int *list, const void *block, void *out) {
  // Indexed by attribute type: char, int, double, string pointer. For strings only the pointers
  // are copied, so the caller's array points into the cache block and is good only until that row
  // is dropped.
  static const size_t width[4] = {1, sizeof(int32_t), sizeof(double), sizeof(char *)};
  size_t size = width[type];
  const char *src = static_cast<const char *>(block);
  char *dst = static_cast<char *>(out);
  if (e->kind == ATTR_MODEL) {
    std::memcpy(dst, src, size);
  } else if (list) {
    // For doubles, the list {4, 1} copies bytes 32 to 39 into out[0] and bytes 8 to 15 into
    // out[1]. Indices are not checked here; getcachedattr does that through checkattrrange.
    for (int i = 0; i < len; ++i) std::memcpy(dst + i * size, src + static_cast<size_t>(list[i]) * size, size);
  } else if (len > 0) {
    std::memcpy(dst, src + static_cast<size_t>(first) * size, static_cast<size_t>(len) * size);
  }
}

}  // namespace

// Gives the full size of an attribute, not of one request: a model attribute has one value, the
// others one per variable, constraint and so on. Without problem data those count 0. Either output
// pointer may be null.
void attrelemcount(Model *model, const AttrEntry *e, int64_t *count, uint64_t *bytes) {
  const ProblemData *pd = model->pdata;
  int64_t n = 0;
  switch (e->kind) {
    case ATTR_MODEL: n = 1; break;
    case ATTR_VAR: n = pd ? pd->numvars : 0; break;
    case ATTR_CONSTR: n = pd ? pd->numconstrs : 0; break;
    case ATTR_SOS: n = pd ? pd->numsos : 0; break;
    case ATTR_QCONSTR: n = pd ? pd->numqconstrs : 0; break;
    case ATTR_GENCONSTR: n = pd ? pd->numgenconstrs : 0; break;
    default: n = 0; break;
  }
  if (n < 0) n = 0;
  if (count) *count = n;
  if (bytes) {
    // A model attribute is sized by its scalar code, all others by the array code.
    int32_t code = e->kind == ATTR_MODEL ? e->type : e->type + ARG_CHARS;
    *bytes = argbytesize(code, static_cast<uint64_t>(n));
  }
}

// Pending prefetch marks go together with the values, so attributes marked before have to be
// marked again. The index itself stays, and validateattrcache builds a new cache on the next use.
void clearattrcache(Model *model) {
  AttrCache *c = cacheof(model);
  if (!c) return;
  Env *env = model->env;
  for (int i = 0; i < c->count; ++i) envfree(env, c->values[i]);
  envfree(env, c->values);
  envfree(env, c->statuses);
  envfree(env, c->marks);
  envfreep(env, &model->attrindex->cache);
}

int validateattrcache(Model *model) {
  if (!model->attrindex && buildattrindex(model)) return TVK_ERROR_OUT_OF_MEMORY;
  AttrIndex *idx = model->attrindex;
  Env *env = model->env;
  AttrCache *c = idx->cache;
  if (!c) {
    c = envzalloc<AttrCache>(env, 1);
    if (!c) return TVK_ERROR_OUT_OF_MEMORY;
    idx->cache = c;
    c->count = idx->count;
    size_t n = static_cast<size_t>(idx->count > 0 ? idx->count : 1);
    c->statuses = envzalloc<int32_t>(env, n);
    c->values = envzalloc<void *>(env, n);
    if (!c->statuses || !c->values) {
      clearattrcache(model);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    // A new cache has no rows to drop; it only notes the selector values its future rows will
    // belong to.
    c->startnumber = env->StartNumber;
    c->solutionnumber = env->SolutionNumber;
    c->objpassnumber = env->ObjPassNumber;
    c->objnumber = env->ObjNumber;
    c->scenarionumber = env->ScenarioNumber;
    return 0;
  }
  // Rows do not record which selector value they were read with, so a change has to empty them
  // before the next lookup. If SolutionNumber goes from 0 to 3, Xn and the rest of its list are
  // dropped, while Start stays as long as StartNumber is the same.
  if (env->StartNumber != c->startnumber) droplist(model, c, STARTNUMATTRNAMES);
  c->startnumber = env->StartNumber;
  if (env->SolutionNumber != c->solutionnumber) droplist(model, c, SOLNUMATTRNAMES);
  c->solutionnumber = env->SolutionNumber;
  if (env->ObjPassNumber != c->objpassnumber) droplist(model, c, OBJPASSNUMATTRNAMES);
  c->objpassnumber = env->ObjPassNumber;
  if (env->ObjNumber != c->objnumber) {
    droplist(model, c, OBJNUMATTRNAMES);
    // Without a pass selected the pass attributes follow the objective.
    if (env->ObjPassNumber == -1) droplist(model, c, OBJPASSNUMATTRNAMES);
  }
  c->objnumber = env->ObjNumber;
  if (env->ScenarioNumber != c->scenarionumber) droplist(model, c, SCENARIONUMATTRNAMES);
  c->scenarionumber = env->ScenarioNumber;
  return 0;
}

int markprefetch(Model *model, int row) {
  // For a model that is not on a server a mark has no use, and the call succeeds without doing
  // anything.
  if (model->remote < 1) return 0;
  int rc = validateattrcache(model);
  if (rc) return rc;
  const AttrEntry *e = attrentry(model, row);
  if (!e || (e->kind == ATTR_MODEL && e->type == ATTR_STR)) return 0;
  AttrCache *c = cacheof(model);
  // The array comes into being with the first mark, and its mere presence tells fetchcachedattr
  // that a batch is waiting.
  if (!c->marks && !(c->marks = envzalloc<int32_t>(model->env, static_cast<size_t>(c->count))))
    return TVK_ERROR_OUT_OF_MEMORY;
  c->marks[row] = 1;
  return 0;
}

// Takes over the block on every path: the caller's pointer is cleared, and the block is either
// stored in the row or freed. The caller must not free it afterwards, even when an error comes
// back.
int storecachedattr(Model *model, AttrEntry *e, int result, void **block) {
  Env *env = model->env;
  void *b = block ? *block : nullptr;
  if (block) *block = nullptr;
  AttrCache *c = cacheof(model);
  // Only success and these two statuses are kept as answers. After another failure the row stays
  // as it was, so an empty one is asked for again by the next fetch.
  bool kept = result == 0 || result == TVK_ERROR_DATA_NOT_AVAILABLE || result == TVK_ERROR_EXCEED_2B_NONZEROS;
  if (!c || !e || e->row < 0 || e->row >= c->count || !kept) {
    envfree(env, b);
    return 0;
  }
  // The block of a string array still points into the client's kept text, which the next string
  // reply frees. It is exchanged for one that owns its text.
  if (result == 0 && e->type == ATTR_STR && e->kind != ATTR_MODEL) {
    int rc = rebuildstrings(model, forwardclient(env), e, &b);
    if (rc) {
      envfree(env, b);
      return rc;
    }
  }
  dropentry(model, c, e->row);
  c->statuses[e->row] = result;
  if (result == 0)
    c->values[e->row] = b;
  else
    envfree(env, b);
  return 0;
}

// A return of 0 does not promise a value: the row may hold a status instead, or nothing for an
// attribute without elements. getcachedattr looks at both before it copies.
int fetchcachedattr(Model *model, const char *name) {
  int rc = validateattrcache(model);
  if (rc) return rc;
  AttrEntry *e = attrentry(model, findattr(model, name));
  if (!e) {
    setmodelerror(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", name ? name : "");
    return TVK_ERROR_UNKNOWN_ATTRIBUTE;
  }
  // Strings of the model travel as the kept text and are not cached.
  if (e->kind == ATTR_MODEL && e->type == ATTR_STR) return 0;
  AttrCache *c = cacheof(model);
  if (held(c, e->row)) return 0;
  if (c->marks) {
    // Every marked attribute still missing travels with this one.
    c->marks[e->row] = 1;
    // If rows 3, 7 and 9 are marked and 7 is already held, the list becomes 3, 9. The row asked
    // for was just marked and is not held, so the list has at least one entry.
    int32_t *rows = envalloc<int32_t>(model->env, static_cast<size_t>(c->count));
    if (!rows) return TVK_ERROR_OUT_OF_MEMORY;
    int n = 0;
    for (int i = 0; i < c->count; ++i)
      if (c->marks[i] && !held(c, i)) rows[n++] = i;
    // The marks are used up before the request goes out, so a failed batch is not repeated by the
    // next fetch.
    envfreep(model->env, &c->marks);
    rc = remoteprefetchattrs(model, n, rows);
    envfree(model->env, rows);
    // The wanted row is checked before the batch result: trouble with another attribute does not
    // matter if this one arrived. If the batch succeeded but left the row empty, the single read
    // below tries again.
    if (held(c, e->row)) return 0;
    if (rc) return rc;
  }
  int64_t count = 0;
  uint64_t bytes = 0;
  attrelemcount(model, e, &count, &bytes);
  if (bytes == 0) return 0;
  void *block = envcalloc(model->env, 1, bytes);
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  rc = e->kind == ATTR_MODEL ? remotegetattr(model, e->name, e->type, block)
                             : remotegetattrelems(model, e->name, e->type, 0, static_cast<int>(count), nullptr, block);
  // A failure of the single read goes to the caller without being cached, so the next call asks
  // the server again.
  if (rc) {
    envfree(model->env, block);
    return rc;
  }
  return storecachedattr(model, e, 0, &block);
}

int getcachedattr(Model *model, const char *name, int type, int first, int len, const int *list, void *values) {
  AttrEntry *e = nullptr;
  int rc = checkattr(model, name, type, -1, 0, &e);
  if (rc) return rc;
  // The pointer handed out is the client's kept text, which lasts only until the next string
  // reply.
  if (e->kind == ATTR_MODEL && type == ATTR_STR) return remotegetattr(model, name, type, values);
  if (e->kind != ATTR_MODEL && (rc = checkattrrange(model, e, 0, 0, first, len, list))) return rc;
  if ((rc = fetchcachedattr(model, e->name))) return rc;
  const AttrCache *c = cacheof(model);
  // A status kept from a prefetch is returned as if the server had just answered it.
  if (c->statuses[e->row]) return c->statuses[e->row];
  const void *block = c->values[e->row];
  if (!block) return TVK_ERROR_DATA_NOT_AVAILABLE;
  copycached(e, type, first, len, list, block, values);
  return 0;
}

int remotegetattr(Model *model, const char *name, int type, void *value) {
  Env *env = model->env;
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  if (type < ATTR_CHAR || type > ATTR_STR) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Invalid value type %d for attribute '%s'", type,
                  name ? name : "");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  int32_t id = model->remote, vtype = type;
  CallArgs args{};
  int rc = getattrargs(&id, &vtype, name, &args);
  if (rc) return rc;
  // The lock is held until the reply has been copied, because another call on this client would
  // replace the reply in the codec.
  lockclient(c);
  rc = remotecall(c, CMD_GETATTR, nullptr, 2, &args);
  int32_t status = 0;
  if (!rc && !replyint(c, 0, &status)) rc = badreply(c, "an attribute read");
  // The server's own status becomes the result; the value slot is read only when both the transfer
  // and the status are 0.
  if (!rc && !(rc = status)) {
    if (type == ATTR_STR) {
      int32_t t = 0;
      int64_t n = 0;
      const void *data = nullptr;
      if (!replyslot(c, 1, &t, &n, &data) || t != ARG_STRING) {
        rc = badreply(c, "an attribute read");
      } else {
        // The text ends at its NUL or at the end of the reply value.
        const char *text = static_cast<const char *>(data);
        size_t len = n > 0 ? strnlen(text, static_cast<size_t>(n)) : 0;
        rc = keeptext(c, env, text, len);
        if (!rc) *static_cast<char **>(value) = c->kepttext;
      }
    } else {
      rc = takescalar(c, type, value);
    }
  }
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remotegetattrelems(Model *model, const char *name, int type, int first, int len, const int *list,
                       void *values) {
  Env *env = model->env;
  // Element reads are turned away while any model under the same master runs an asynchronous
  // optimize.
  if (isasyncbusy(env)) return forwardbusy(env);
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  if (type < ATTR_CHAR || type > ATTR_STR || len < 0) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Invalid request for attribute '%s'", name ? name : "");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  int32_t id = model->remote, vtype = type, from = first, count = len;
  CallArgs args{};
  int rc = getattrelemargs(&id, &vtype, name, &from, &count, list, &args);
  if (rc) return rc;
  lockclient(c);
  rc = remotecall(c, CMD_GETATTRELEMS, nullptr, 2, &args);
  int32_t status = 0;
  if (!rc && !replyint(c, 0, &status)) rc = badreply(c, "an attribute read");
  // The reply must hold exactly len elements, and values needs room for that many.
  if (!rc && !(rc = status)) rc = takeelements(c, env, type, len, values);
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

int remoteprefetchattrs(Model *model, int count, const int32_t *rows) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  if (count <= 0) return 0;
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  int32_t id = model->remote, n = count;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &n);
  addcallarg(&args, ARG_INTS, static_cast<uint64_t>(count), rows);
  // Held over the whole series of replies; a call that slipped in between would receive one of
  // them as its own answer.
  lockclient(c);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_PREFETCHATTRS, nullptr, &args);
  // One reply per attribute in list order. A reply that does not fit ends
  // the storing, but the replies still owed are taken in, so that they are
  // not read as the answers of later calls; a failed transfer ends at once.
  int misfit = 0;
  for (int k = 0; !rc && k < count; ++k) {
    rc = remoterecvreplies(c, TRANSPORT_HTTP, -1, FETCHDEFAULT);
    AttrEntry *e = attrentry(model, rows[k]);
    // With three rows and a misfit in the second, the first stays cached, the third is received
    // but not stored, and the misfit is returned.
    if (rc || misfit || !e) continue;
    misfit = storeprefetched(model, c, e);
  }
  // A failed transfer takes precedence over a misfit found earlier.
  if (!rc) rc = misfit;
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

// A failed exchange answers 0, as the server would for an unknown attribute.
int remoteisattravailable(Model *model, const char *name) {
  Env *env = model->env;
  // A null name, a running asynchronous optimize and a missing client answer 0 as well, so 0 alone
  // does not prove that the server lacks the attribute.
  if (!name || isasyncbusy(env)) return 0;
  ClientRec *c = forwardclient(env);
  if (!c) return 0;
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  // The length includes the closing NUL.
  addcallarg(&args, ARG_STRING, std::strlen(name) + 1, name);
  lockclient(c);
  int32_t available = 0;
  if (remotecall(c, CMD_ISATTRAVAILABLE, nullptr, 1, &args) || !replyint(c, 0, &available)) available = 0;
  unlockclient(c);
  return available;
}

}  // namespace tvk

using namespace tvk;

// Only sets a mark and contacts no server; the value travels with the next fetch that finds its
// row missing. The name is checked for local models too, although markprefetch then does nothing.
TVK_API int TVKprefetchattr(TVKmodel *h, const char *name) {
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  if (!model->attrindex && buildattrindex(model)) rc = TVK_ERROR_OUT_OF_MEMORY;
  // A null name is treated like an unknown one. The lookup is skipped when the index could not be
  // built, so the out-of-memory result is not replaced.
  int row = !rc && name ? findattr(model, name) : -1;
  if (!rc && row < 0) {
    setmodelerror(model, TVK_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", name ? name : "");
    rc = TVK_ERROR_UNKNOWN_ATTRIBUTE;
  }
  if (!rc) rc = markprefetch(model, row);
  if (rc) setmodelerror(model, rc, 0, "Unable to mark attribute to be prefetched");
  return rc;
}
