/*
 * Submits a tagged model to a cluster manager as a batch, opens a batch again by its ID, and gives
 * out its status and JSON solution. A submission creates the batch, uploads and attaches the
 * model's files, then asks for processing. An open batch owns a child environment and holds the
 * manager's last answer in its reply; the attribute rows point into that reply, so reading an
 * attribute sends no request. Requests go through the client record batchclient finds, and
 * restfailure turns their failures into error text. Both solution calls refresh the batch, then
 * stream the stored object through a callback that inflates it into memory or writes it out as
 * received.
 */
#include "solve/batch.h"

#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "io/io.h"
#include "model/model.h"
#include "remote/client.h"
#include "remote/rest.h"
#include "runtime/export.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/osutil.h"
#include "runtime/signal.h"
#include "runtime/stringmap.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The batch attributes in their public order; the value pointers are
// bound per batch.
const BatchAttrRow attrinit[] = {
    {"BatchErrorCode", 0, BATCH_ATTR_FLAG | BATCH_INT, nullptr, nullptr},
    {"BatchErrorMessage", 1, BATCH_ATTR_FLAG | BATCH_STRING, nullptr, nullptr},
    {"BatchID", 2, BATCH_ATTR_FLAG | BATCH_STRING, nullptr, nullptr},
    {"BatchStatus", 3, BATCH_ATTR_FLAG | BATCH_INT, nullptr, nullptr},
    {"End", -1, 0, nullptr, nullptr},
};
// Leaves out the closing "End" row: five rows in the table give a count of 4.
constexpr int NUM_BATCH_ATTRS = static_cast<int>(sizeof attrinit / sizeof attrinit[0]) - 1;

// The table follows the order of BatchAttrType, so code 1 gives "INT" and code 3 gives "STRING"; a
// new type code needs its name at the same position and a wider range check.
const char *typestr(int code) {
  static const char *const names[] = {"CHAR", "INT", "DOUBLE", "STRING", "INT64", "INDEX"};
  return code >= 0 && code <= 5 ? names[code] : "UNKNOWN";
}

constexpr int BATCH_COMPLETED = 5;
// Named to the manager when the batch is created. Downloads don't use this name; they address the
// object by the storeid in the reply.
constexpr const char *RESULT_FILE = "solution.json.gz";

// Returns a bare code without recording text, because a handle that fails here offers no
// environment to record it on.
int checkbatch(Batch *b) {
  if (!b || !b->env || b->tag != BATCH_TAG) return TVK_ERROR_INVALID_ARGUMENT;
  return validateenv(b->env);
}

// Records a failed request with the client's text.
int restfailure(Env *env, ClientRec *c, int rc) {
  // The text goes through "%s" so that a percent sign in a server message isn't read as a format.
  // Code 0 records nothing, and rc comes back unchanged, which lets callers wrap a request
  // directly in this call.
  if (rc) seterror(env, rc, 1, "%s", c->curlerror[0] ? c->curlerror : errorcodetext(rc));
  return rc;
}

// Ties the rows to this record, so it must run after the reply has reached its final place in the
// batch. The indexes follow attrinit. Integer rows hold the address of the number, while string
// rows hold the address of a char * field, one level more, which is what TVKgetbatchstrattr
// dereferences.
void bindattrs(Batch *b) {
  b->batchid = b->reply.batchid;
  b->errormsg = b->reply.errormsg;
  BatchAttrRow *r = b->attrs->rows;
  r[0].value = &b->reply.errorcode;
  r[1].value = &b->errormsg;
  r[2].value = &b->batchid;
  r[3].value = &b->reply.status;
}

// Also takes a half-built record from TVKgetbatch, where attrs or its rows may be null. The name
// map isn't freed, since it belongs to an environment. The record's memory comes from the
// environment it points to, so env and the ownership flag are copied out first and the environment
// is released last.
void freebatchrecord(Batch *b) {
  Env *env = b->env;
  b->tag = 0;
  if (b->attrs) envfreearray(env, b->attrs->rows);
  envfree(env, b->attrs);
  int owns = b->ownsenv;
  envfree(env, b);
  if (owns) releaseenv(&env);
}

// Unlike batchcall, this leaves the error state alone; the solution calls that reach it through
// resultready have already cleared it.
int refreshbatch(Batch *b) {
  ClientRec *c = nullptr;
  int rc = batchclient(b->env, &c);
  if (rc) return rc;
  rc = restgetbatch(c, b->batchid, &b->reply);
  return restfailure(b->env, c, rc);
}

// Refreshes the batch and checks that its result can be fetched.
int resultready(Batch *b) {
  int rc = refreshbatch(b);
  if (rc) return rc;
  // A completed status isn't enough: a batch marked as discarded is refused too.
  if (b->reply.status != BATCH_COMPLETED || b->reply.discarded) {
    seterror(b->env, TVK_ERROR_INVALID_ARGUMENT, 1, "Batch optimization results unavailable");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// The upload name of a model: its name without the characters that are
// not alphanumeric, '_' or '-', cut to 492 characters; "model" when
// nothing is left.
void batchbasename(Model *model, char *base) {
  char *name = nullptr;
  // Starting empty means that a failed attribute read ends in the "model" fallback below.
  base[0] = '\0';
  if (TVKgetstrattr(reinterpret_cast<TVKmodel *>(model), "ModelName", &name) == 0 && name) {
    size_t k = 0;
    // The limit counts characters kept, not characters read: "my model/1" becomes "mymodel1". With
    // the closing zero the caller's buffer needs 493 bytes.
    for (const char *p = name; *p && k < 492; ++p) {
      // isalnum is undefined for negative values, which a plain char can hold for bytes above 127.
      auto u = static_cast<unsigned char>(*p);
      if (std::isalnum(u) || *p == '_' || *p == '-') base[k++] = *p;
    }
    base[k] = '\0';
  }
  if (!base[0]) std::snprintf(base, 8, "model");
}

// ---------------------------------------------------------------------------
// The inflater of TVKgetbatchjsonsolution.

constexpr size_t INFLATE_OUT = 65536;

// State of one download, carried from inflatechunk call to inflatechunk call. The buffer out and
// zlib's own memory come from the environment's allocator, but text comes from the C library
// because it is handed to the caller on success.
struct Inflater {
  Env *env;
  z_stream zs;
  int started;
  int ended;   // the inflater met the end of the gzip stream
  int failed;  // error code of a failed step
  unsigned char *out;
  size_t outcap;
  char *text;  // the result, C library memory
  // Excludes the closing zero, while cap has room for it; once text exists, len + 1 <= cap holds.
  size_t len;
  size_t cap;
};

// Widening items before the multiplication keeps the product from wrapping in 32 bits.
voidpf zlibmalloc(voidpf opaque, uInt items, uInt size) {
  return envmalloc(static_cast<Env *>(opaque), static_cast<size_t>(items) * size);
}
void zlibfree(voidpf opaque, voidpf block) { envfree(static_cast<Env *>(opaque), block); }

// Appends n bytes and keeps the text zero-terminated. Capacity doubles, with a floor of 4096 and
// at least the size needed: a first chunk of 65536 bytes allocates 65537, and a second equal one
// allocates 131074. If realloc fails, the old text stays in s->text for the caller to free.
bool appendtext(Inflater *s, const unsigned char *data, size_t n) {
  if (s->len + n + 1 > s->cap || !s->text) {
    size_t want = s->cap * 2;
    if (want < 4096) want = 4096;
    if (want < s->len + n + 1) want = s->len + n + 1;
    char *grown = static_cast<char *>(std::realloc(s->text, want));
    if (!grown) {
      s->failed = TVK_ERROR_OUT_OF_MEMORY;
      return false;
    }
    s->text = grown;
    s->cap = want;
  }
  std::memcpy(s->text + s->len, data, n);
  s->len += n;
  s->text[s->len] = '\0';
  return true;
}

// Runs the inflater over the pending input with `flush` until it needs
// more input or the stream ended; false on failure.
bool inflatesome(Inflater *s, int flush) {
  for (;;) {
    // Each round may reuse the whole buffer, because the round before has already copied its
    // output into text.
    s->zs.next_out = s->out;
    s->zs.avail_out = static_cast<uInt>(s->outcap);
    int zrc = inflate(&s->zs, flush);
    size_t produced = s->outcap - s->zs.avail_out;
    if (produced && !appendtext(s, s->out, produced)) return false;
    if (zrc == Z_STREAM_END) {
      s->ended = 1;
      return true;
    }
    if (zrc == Z_OK) {
      // Spare output room with no input left means zlib holds nothing back. A full buffer may hide
      // pending output, so the loop runs again even without input.
      if (s->zs.avail_in == 0 && s->zs.avail_out > 0) return true;
      continue;
    }
    if (zrc == Z_BUF_ERROR) {
      if (produced > 0) continue;
      // No progress: more output room helps only when input is waiting.
      if (s->zs.avail_in == 0) return true;
      // Keeps the doubling below from overflowing size_t.
      if (s->outcap >= (static_cast<size_t>(1) << 62)) {
        s->failed = TVK_ERROR_OUT_OF_MEMORY;
        return false;
      }
      auto *grown = static_cast<unsigned char *>(envrealloc(s->env, s->out, s->outcap * 2));
      if (!grown) {
        s->failed = TVK_ERROR_OUT_OF_MEMORY;
        return false;
      }
      s->out = grown;
      s->outcap *= 2;
      continue;
    }
    // A code that zlibtoerror maps to 0 is replaced, so failed is nonzero whenever this function
    // returns false; callers use it as their return code.
    s->failed = zlibtoerror(zrc) ? zlibtoerror(zrc) : TVK_ERROR_INVALID_ARGUMENT;
    return false;
  }
}

}  // namespace

// Returning fewer bytes than were offered tells the transfer that the callback failed. After a
// successful call the input is used up or the stream has ended, so no pointer into data is needed
// later.
size_t inflatechunk(char *data, size_t size, size_t count, void *state) {
  auto *s = static_cast<Inflater *>(state);
  size_t n = size * count;
  // Bytes after the end of the gzip stream are accepted and dropped, which lets the transfer
  // finish normally.
  if (s->ended) return n;
  if (s->failed) return 0;
  s->zs.next_in = reinterpret_cast<Bytef *>(data);
  s->zs.avail_in = static_cast<uInt>(n);
  if (!inflatesome(s, Z_SYNC_FLUSH)) return 0;
  return n;
}

// fwrite counts items, so the product turns its result into bytes; a short write yields a smaller
// number than was offered.
size_t writechunk(char *data, size_t size, size_t count, void *state) {
  return std::fwrite(data, size, count, static_cast<FILE *>(state)) * size;
}

// Names are stored in normalized form, the form findbatchattr searches by, and map to their row
// index. The new map is complete before it replaces the old one, so a failure leaves the
// environment's map and count as they were.
int buildbatchattrmap(Env *env) {
  StrMap *map = nullptr;
  int rc = strmapnew(env, 101, 0, 0, &map);
  if (rc) return rc;
  char norm[NAME_BUF];
  for (int i = 0; i < NUM_BATCH_ATTRS; i++) {
    normalizename(attrinit[i].name, norm);
    if ((rc = strmapadd(env, map, norm, i))) {
      strmapfree(env, &map);
      return rc;
    }
  }
  strmapfree(env, &env->attrmaps[1]);
  env->attrmaps[1] = map;
  env->numbatchattrs = NUM_BATCH_ATTRS;
  return 0;
}

int findbatchattr(const BatchAttrIndex *index, const char *name) {
  if (!index || !index->map || !name) return -1;
  char norm[NAME_BUF];
  normalizename(name, norm);
  int row = strmapfind(index->map, norm);
  // The map and the count are separate fields, so an index from the map is checked against the
  // count before it can reach the rows.
  return row >= 0 && row < index->count ? row : -1;
}

int lookupbatchattr(Batch *b, const char *name, int type, BatchAttrRow **out) {
  *out = nullptr;
  if (!name) {
    seterror(b->env, TVK_ERROR_NULL_ARGUMENT, 1, "NULL 'attrname' argument supplied");
    return TVK_ERROR_NULL_ARGUMENT;
  }
  int row = findbatchattr(b->attrs, name);
  if (row < 0) {
    seterror(b->env, TVK_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%s'", name);
    return TVK_ERROR_UNKNOWN_ATTRIBUTE;
  }
  BatchAttrRow *r = &b->attrs->rows[row];
  // The low four bits hold the type: flags 0x11 give 1, an integer. Asking for BatchStatus as a
  // string is refused with "Requested STRING attribute 'BatchStatus' is of type INT".
  int have = r->flags & 0xf;
  if (type >= 0 && have != type) {
    seterror(b->env, TVK_ERROR_UNKNOWN_ATTRIBUTE, 1, "Requested %s attribute '%s' is of type %s", typestr(type), name,
             typestr(have));
    return TVK_ERROR_UNKNOWN_ATTRIBUTE;
  }
  *out = r;
  return 0;
}

int batchclient(Env *env, ClientRec **out) {
  // An environment without a master serves as its own. Errors still go to the environment passed
  // in, where the caller looks for them.
  Env *m = env->master ? env->master : env;
  *out = m->client;
  if (*out && (*out)->managerurl[0]) return 0;
  *out = nullptr;
  seterror(env, TVK_ERROR_NETWORK, 1, "No cluster manager connection");
  return TVK_ERROR_NETWORK;
}

// Works in a fixed order: name the stream, create the storage object, send the data, attach the
// object to the batch. Attaching comes last, so an upload that failed is never attached.
int uploadbatchfile(ClientRec *c, UploadStream *up, const char *base, const char *batchid, const char *ext) {
  Env *env = up->env;
  // "batches/" takes 8 characters, so the longest ID gives 520 plus the closing zero, within the
  // 528 bytes here.
  char path[BATCH_ID_MAX + 16];
  std::snprintf(path, sizeof path, "batches/%.*s", BATCH_ID_MAX, batchid);
  size_t nb = std::strlen(base), ne = std::strlen(ext);
  if (nb + ne > REST_URL_MAX) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "path name for upload file too long");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // At the longest accepted name, file has one byte left for its zero and object has four for
  // ".gz" and its zero.
  char file[REST_URL_MAX + 1], object[REST_URL_MAX + 4];
  std::memcpy(file, base, nb);
  std::memcpy(file + nb, ext, ne + 1);
  std::memcpy(object, file, nb + ne);
  std::memcpy(object + nb + ne, ".gz", 4);
  int rc = uploadstreamsetname(up, file);
  if (rc) return rc;
  char objectid[CLIENT_TEXT];
  if ((rc = restcreateobject(c, path, object, objectid))) return restfailure(env, c, rc);
  rc = restuploadobject(c, objectid, up, uploadstreamread);
  // A writer failure cuts the upload short; its own error tells why.
  if (up->error) {
    seterror(env, up->error, 0, "Failed to write '%s'", file);
    return up->error;
  }
  if (rc) return restfailure(env, c, rc);
  return restfailure(env, c, restaddbatchobject(c, batchid, object, objectid));
}

int submitbatch(Model *model, char *batchid) {
  int rc = TVKcheckmodel(reinterpret_cast<TVKmodel *>(model));
  if (rc) return rc;
  Env *env = model->env;
  ClientRec *c = nullptr;
  if ((rc = batchclient(env, &c))) return rc;
  char host[CLIENT_TEXT];
  gethostnametext(host);
  const char *files[] = {RESULT_FILE};
  // Fills batchid on success. From here on the batch exists at the manager, so later failures go
  // through the discard step below instead of returning at once.
  rc = restcreatebatch(c, env->CSPriority, host, env->CSAppName ? env->CSAppName : "", "",
                       static_cast<int>(getpid()), env->CSGroup ? env->CSGroup : "", env->ClientKind,
                       env->ThreadLimit, 1, files, batchid);
  if (rc) return restfailure(env, c, rc);
  UploadStream *up = nullptr;
  rc = uploadstreamnew(env, model, &up);
  if (!rc) {
    setuploadstream(env, up);
    char base[500];
    batchbasename(model, base);
    // Processing is requested after all three uploads have succeeded; the first failure ends the
    // loop and skips the request.
    for (const char *ext : {".mps", ".prm", ".attr"})
      if ((rc = uploadbatchfile(c, up, base, batchid, ext))) break;
    if (!rc) rc = restfailure(env, c, restprocessbatch(c, batchid, 0));
  }
  // A batch without all its files must not be processed.
  if (rc && batchid[0]) {
    // The discard is a request of its own and may overwrite the client's error text, so the text
    // of the first failure is put back afterwards.
    char saved[HTTP_ERRTEXT];
    std::memcpy(saved, c->curlerror, sizeof saved);
    restdiscardbatch(c, batchid);
    std::memcpy(c->curlerror, saved, sizeof saved);
  }
  uploadstreamfree(env, &up);
  setuploadstream(env, nullptr);
  return rc;
}

}  // namespace tvk

using namespace tvk;

namespace {

Batch *batchof(TVKbatch *h) { return reinterpret_cast<Batch *>(h); }

int optimizebatch(Model *model, char *batchid) {
  Env *env = model->env;
  if (!batchid) {
    seterror(env, TVK_ERROR_NULL_ARGUMENT, 1, "Must provide a valid pointer to store the resulting batchID");
    return TVK_ERROR_NULL_ARGUMENT;
  }
  // Stays empty until the manager has named a batch, so a refusal before that point leaves the
  // caller an empty string.
  batchid[0] = '\0';
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  // Pending model changes are applied first so that tags set since the last update are counted.
  int rc = TVKupdatemodel(h);
  int tagged = 0;
  if (!rc) rc = TVKgetintattr(h, "NumTagged", &tagged);
  if (rc) return rc;
  if (tagged == 0) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1,
             "Cannot submit a batch-job optimization without tagging at least one model element");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  printbanner(env, 0);
  if (model->remote > 0) {
    seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "Not implemented for regular environments");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  return submitbatch(model, batchid);
}

// Runs one request on an open batch and records its failure.
template <class Call>
int batchcall(TVKbatch *h, Call call) {
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  clearerror(b->env);
  ClientRec *c = nullptr;
  // batchclient records its own error text, so this return bypasses restfailure.
  if ((rc = batchclient(b->env, &c))) return rc;
  return restfailure(b->env, c, call(c, b));
}

}  // namespace

// Wraps optimizebatch in the settings a solve needs and undoes them in reverse order: the
// optimizing flag, the locale, then the interrupt handler. A new early return must undo what has
// been set up by then, as the locale failure does.
TVK_API int TVKoptimizebatch(TVKmodel *handle, char *batchid) {
  int rc = TVKcheckmodel(handle);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(handle);
  Env *env = model->env;
  clearerror(env);
  bool handler = env->ClientKind == 0;
  if (handler) installsiginthandler(model);
  SavedLocale locale;
  if ((rc = setclocale(env, &locale))) {
    if (handler) restoresiginthandler(model);
    return rc;
  }
  // The former value is restored rather than zero, so a flag that was already set survives the
  // call.
  int saved = env->envoptimizing;
  env->envoptimizing = 1;
  rc = optimizebatch(model, batchid);
  env->envoptimizing = saved;
  restorelocale(&locale);
  if (handler) restoresiginthandler(model);
  setmodelerrortext(model, rc);
  return rc;
}

// Asks the manager for the batch before allocating anything, so an unknown ID costs no cleanup.
// *batchP is set to null before the other checks and receives the handle only once the record is
// complete.
TVK_API int TVKgetbatch(TVKenv *envh, const char *batchid, TVKbatch **batchP) {
  if (batchP) *batchP = nullptr;
  if (!batchid || !batchP || !batchid[0] || std::strlen(batchid) > BATCH_ID_MAX) return TVK_ERROR_INVALID_ARGUMENT;
  Env *env = reinterpret_cast<Env *>(envh);
  int rc = validateenv(env);
  if (rc) return rc;
  clearerror(env);
  ClientRec *c = nullptr;
  if ((rc = batchclient(env, &c))) return rc;
  BatchReply reply;
  if ((rc = restfailure(env, c, restgetbatch(c, batchid, &reply)))) return rc;
  if (reply.status < 1 || reply.status > 5) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "batchID %s, not found in server, status %d", batchid,
             reply.status);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  Env *copy = nullptr;
  if ((rc = cloneenv(env, &copy, nullptr, 1))) return rc;
  auto *b = envzalloc<Batch>(copy, 1);
  // With no record to hold it yet, the cloned environment is released here; after ownsenv is set,
  // freebatchrecord does that.
  if (!b) {
    releaseenv(&copy);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  b->tag = BATCH_TAG;
  b->env = copy;
  b->ownsenv = 1;
  b->reply = reply;
  // The manager's answer names the batch; the ID asked for is kept when it
  // names none.
  if (!b->reply.batchid[0]) std::snprintf(b->reply.batchid, sizeof b->reply.batchid, "%s", batchid);
  b->attrs = envzalloc<BatchAttrIndex>(copy, 1);
  if (b->attrs) b->attrs->rows = envalloc<BatchAttrRow>(copy, NUM_BATCH_ATTRS);
  if (!b->attrs || !b->attrs->rows) {
    freebatchrecord(b);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The map is shared with the environment that holds it, while the rows are copied, because their
  // value pointers differ from batch to batch.
  b->attrs->map = env->attrmaps[1] ? env->attrmaps[1] : (env->master ? env->master->attrmaps[1] : nullptr);
  b->attrs->count = env->numbatchattrs;
  std::memcpy(b->attrs->rows, attrinit, sizeof(BatchAttrRow) * NUM_BATCH_ATTRS);
  bindattrs(b);
  *batchP = reinterpret_cast<TVKbatch *>(b);
  return 0;
}

// Overwrites the reply in place, so the attribute rows show the new values without being bound
// again.
TVK_API int TVKupdatebatch(TVKbatch *h) {
  return batchcall(h, [](ClientRec *c, Batch *b) { return restgetbatch(c, b->batchid, &b->reply); });
}

// The final 1 marks a repeat; submitbatch passes 0 for the first run. Like abort and discard, this
// leaves the stored reply alone, so BatchStatus shows the old value until the next refresh.
TVK_API int TVKretrybatch(TVKbatch *h) {
  return batchcall(h, [](ClientRec *c, Batch *b) { return restprocessbatch(c, b->batchid, 1); });
}

TVK_API int TVKabortbatch(TVKbatch *h) {
  return batchcall(h, [](ClientRec *c, Batch *b) { return restabortbatch(c, b->batchid); });
}

TVK_API int TVKdiscardbatch(TVKbatch *h) {
  return batchcall(h, [](ClientRec *c, Batch *b) { return restdiscardbatch(c, b->batchid); });
}

TVK_API int TVKfreebatch(TVKbatch *h) {
  if (!h) return 0;
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  freebatchrecord(b);
  return 0;
}

// Returns the batch's own child environment, not the one given to TVKgetbatch; TVKfreebatch
// releases it.
TVK_API TVKenv *TVKgetbatchenv(TVKbatch *h) {
  Batch *b = batchof(h);
  if (checkbatch(b)) return nullptr;
  return reinterpret_cast<TVKenv *>(b->env);
}

// Reads the last stored reply. The name is checked before valueP, so an unknown attribute is
// reported even when valueP is null too.
TVK_API int TVKgetbatchintattr(TVKbatch *h, const char *attrname, int *valueP) {
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  clearerror(b->env);
  BatchAttrRow *row = nullptr;
  rc = lookupbatchattr(b, attrname, BATCH_INT, &row);
  if (!rc && !valueP) {
    seterror(b->env, TVK_ERROR_NULL_ARGUMENT, 1, "NULL 'value' argument suplied");
    rc = TVK_ERROR_NULL_ARGUMENT;
  }
  if (!rc) {
    if (row->getter)
      rc = row->getter(b, valueP);
    else if (!row->value)
      rc = TVK_ERROR_INVALID_ARGUMENT;
    else
      *valueP = *static_cast<const int32_t *>(row->value);
  }
  seterrortext(b->env, rc);
  return rc;
}

// The returned text lies inside the batch record: a refresh can change it, and it ends with
// TVKfreebatch. Callers must not free it.
TVK_API int TVKgetbatchstrattr(TVKbatch *h, const char *attrname, char **valueP) {
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  clearerror(b->env);
  BatchAttrRow *row = nullptr;
  rc = lookupbatchattr(b, attrname, BATCH_STRING, &row);
  if (!rc && !valueP) {
    seterror(b->env, TVK_ERROR_NULL_ARGUMENT, 1, "NULL 'value' argument suplied");
    rc = TVK_ERROR_NULL_ARGUMENT;
  }
  if (!rc) {
    if (row->getter) {
      rc = row->getter(b, valueP);
    } else if (!row->value) {
      *valueP = nullptr;
      rc = TVK_ERROR_INVALID_ARGUMENT;
    } else {
      *valueP = *static_cast<char **>(row->value);
    }
  }
  seterrortext(b->env, rc);
  return rc;
}

// Needs no open batch. The name points into the constant table, so the caller must neither change
// nor free it.
TVK_API int TVKgetbatchattrname(TVKenv *envh, int index, char **attrnameP) {
  Env *env = reinterpret_cast<Env *>(envh);
  int rc = validateenv(env);
  if (rc) return rc;
  clearerror(env);
  if (!attrnameP)
    rc = TVK_ERROR_NULL_ARGUMENT;
  else if (index < 0 || index >= env->numbatchattrs || index >= NUM_BATCH_ATTRS)
    rc = TVK_ERROR_INVALID_ARGUMENT;
  else
    *attrnameP = const_cast<char *>(attrinit[index].name);
  seterrortext(env, rc);
  return rc;
}

TVK_API int TVKgetbatchattrinfo(TVKbatch *h, const char *attrname, int *datatypeP, int *settableP) {
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  clearerror(b->env);
  BatchAttrRow *row = nullptr;
  rc = lookupbatchattr(b, attrname, -1, &row);
  if (!rc) {
    // The type is in bits 0 to 3 and the second value in bit 4: BatchID has flags 0x13, which
    // gives 3 and 1.
    if (datatypeP) *datatypeP = row->flags & 0xf;
    if (settableP) *settableP = (row->flags >> 4) & 1;
  }
  seterrortext(b->env, rc);
  return rc;
}

TVK_API int TVKgetbatchattrflags(TVKbatch *h, const char *attrname, int *flagsP) {
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  clearerror(b->env);
  BatchAttrRow *row = nullptr;
  if (!flagsP)
    rc = TVK_ERROR_INVALID_ARGUMENT;
  else if (!(rc = lookupbatchattr(b, attrname, -1, &row)))
    *flagsP = row->flags;
  seterrortext(b->env, rc);
  return rc;
}

TVK_API int TVKgetnumbatchattributes(TVKenv *envh) {
  Env *env = reinterpret_cast<Env *>(envh);
  // The result is a count, so an invalid environment is reported as -1 instead of an error code.
  if (validateenv(env)) return -1;
  return env->numbatchattrs;
}

TVK_API int TVKgetbatchjsonsolution(TVKbatch *h, char **jsonsolP) {
  // Zeroed because zlib reads the stream's input fields during setup, and because text, len and
  // cap must start empty.
  Inflater s{};
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  if (!jsonsolP) return TVK_ERROR_INVALID_ARGUMENT;
  *jsonsolP = nullptr;
  Env *env = b->env;
  clearerror(env);
  s.env = env;
  s.zs.zalloc = zlibmalloc;
  s.zs.zfree = zlibfree;
  s.zs.opaque = env;
  // 31 is 15 + 16: the largest window, with a gzip header and trailer expected. Once this
  // succeeds, each path must reach inflateEnd below, so later failures set rc instead of
  // returning.
  if (inflateInit2(&s.zs, 31) != Z_OK) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Zlib error");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  s.started = 1;
  s.outcap = INFLATE_OUT;
  s.out = static_cast<unsigned char *>(envmalloc(env, s.outcap));
  rc = s.out ? resultready(b) : TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) {
    ClientRec *c = nullptr;
    rc = batchclient(env, &c);
    if (!rc) rc = restdownloadobject(c, b->reply.storeid, &s, inflatechunk);
    // The transfer sees only a short count from the callback, so the inflater's own error takes
    // precedence over the transfer's code.
    if (s.failed) {
      rc = s.failed;
      seterror(env, rc, 1, rc == TVK_ERROR_OUT_OF_MEMORY ? "Out of memory" : "Zlib error");
    } else if (rc) {
      restfailure(env, c, rc);
    }
  }
  if (!rc && !s.ended) {
    // A last call without input draws out anything zlib still holds. A truncated stream makes no
    // progress here and is caught by the next check.
    s.zs.next_in = nullptr;
    s.zs.avail_in = 0;
    if (!inflatesome(&s, Z_FINISH)) {
      rc = s.failed;
      seterror(env, rc, 1, rc == TVK_ERROR_OUT_OF_MEMORY ? "Out of memory" : "Zlib error");
    }
  }
  if (!rc && !s.ended) {
    seterror(env, TVK_ERROR_CSWORKER, 1, "gzip stream did not properly end");
    rc = TVK_ERROR_CSWORKER;
  }
  // A stream that inflates to nothing yields an empty string, not null.
  if (!rc && !s.text) {
    unsigned char none = 0;
    if (!appendtext(&s, &none, 0)) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  // Runs on success and failure alike; its error counts only when nothing failed earlier.
  int endrc = zlibtoerror(inflateEnd(&s.zs));
  if (!rc && endrc) rc = endrc;
  envfree(env, s.out);
  if (rc) {
    std::free(s.text);
    return rc;
  }
  *jsonsolP = s.text;
  return 0;
}

TVK_API int TVKwritebatchjsonsolution(TVKbatch *h, const char *filename) {
  Batch *b = batchof(h);
  int rc = checkbatch(b);
  if (rc) return rc;
  if (!filename || !filename[0]) return TVK_ERROR_INVALID_ARGUMENT;
  Env *env = b->env;
  clearerror(env);
  // The downloaded bytes are written without being inflated, so the file name has to announce
  // gzip-compressed JSON.
  if (getzipcode(filename) != 1 || TVKfiletype(filename) != FT_JSON) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1,
             "Can only write into a gzip-compressed JSON file, with an extension \".json.gz\"");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  FILE *f = std::fopen(filename, "w+b");
  if (!f) {
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "Could not open '%s' file to write", filename);
    return TVK_ERROR_FILE_WRITE;
  }
  rc = resultready(b);
  if (!rc) {
    ClientRec *c = nullptr;
    rc = batchclient(env, &c);
    if (!rc) rc = restfailure(env, c, restdownloadobject(c, b->reply.storeid, f, writechunk));
  }
  // Closing flushes buffered data, so a late write failure can first show up here; an earlier
  // error keeps its code.
  if (std::fclose(f) != 0 && !rc) {
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "Could not open '%s' file to write", filename);
    rc = TVK_ERROR_FILE_WRITE;
  }
  return rc;
}
