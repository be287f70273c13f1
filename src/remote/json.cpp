#include "remote/json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/errors.h"
#include "runtime/malloc.h"

// The tokenizer is header-only; this is the one place that compiles it.
#define JSMN_STATIC
#define JSMN_STRICT
#define JSMN_PARENT_LINKS
#include <jsmn.h>

namespace tvk {

namespace {

using Tok = jsmntok_t;

constexpr int TEXT_MAX = 511;  // characters copied into 512- and 513-byte texts

// Tokenizes `text` into a new array of exactly the needed size. Returns 0
// (tokens and count set; no array when there are no tokens), 10001, or the
// tokenizer's negative failure code.
int tokenize(Env *env, const char *text, Tok **toks, int *count) {
  *toks = nullptr;
  *count = 0;
  size_t len = std::strlen(text);
  jsmn_parser p;
  jsmn_init(&p);
  int n = jsmn_parse(&p, text, len, nullptr, 0);
  if (n <= 0) return n;
  Tok *t = envalloc<Tok>(env, static_cast<size_t>(n));
  if (!t) return TVK_ERROR_OUT_OF_MEMORY;
  jsmn_init(&p);
  int got = jsmn_parse(&p, text, len, t, static_cast<unsigned>(n));
  if (got < 0) {
    envfree(env, t);
    *count = n;  // the number of tokens that were provided
    return got;
  }
  *toks = t;
  *count = got;
  return 0;
}

// Records the tokenizer's failure on the environment; 10005.
int tokenfailure(Env *env, int code, int provided) {
  if (code == JSMN_ERROR_NOMEM)
    seterror(env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Not enough tokens were provided (provided %d)", provided);
  else if (code == JSMN_ERROR_INVAL)
    seterror(env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Invalid character inside JSON string");
  else
    seterror(env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "The string is not a full JSON packet, more bytes expected");
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

int toklen(const Tok &t) { return t.end - t.start; }

bool tokis(const char *text, const Tok &t, const char *s) {
  size_t n = std::strlen(s);
  return t.type == JSMN_STRING && static_cast<size_t>(toklen(t)) == n && std::memcmp(text + t.start, s, n) == 0;
}

bool isnumber(const char *text, const Tok &t) {
  if (t.type != JSMN_PRIMITIVE) return false;
  char c = text[t.start];
  return c == '-' || (c >= '0' && c <= '9');
}

// Index of the first token after the subtree of token i: the descendants
// are exactly the following tokens that begin inside it.
int skip(const Tok *t, int n, int i) {
  int j = i + 1;
  while (j < n && t[j].start < t[i].end) j++;
  return j;
}

// Copies a token's text, at most `max` characters, and terminates it.
void copytext(char *buf, const char *text, const Tok &t, int max) {
  int n = toklen(t) < max ? toklen(t) : max;
  std::memcpy(buf, text + t.start, static_cast<size_t>(n));
  buf[n] = '\0';
}

double numberof(const char *text, const Tok &t) { return std::strtod(text + t.start, nullptr); }

Tok *tokensof(JsonDoc *doc) { return static_cast<Tok *>(doc->tokens); }

// True when the cursor holds a string followed by a token of `type`.
bool keyfollowedby(JsonDoc *doc, int type) {
  int i = doc->cursor;
  if (i < 0 || i + 1 >= doc->numtokens) return false;
  Tok *t = tokensof(doc);
  return t[i].type == JSMN_STRING && t[i + 1].type == type;
}

}  // namespace

int parsejson(Env *env, JsonDoc **out, const char *text) {
  *out = nullptr;
  auto *doc = envzalloc<JsonDoc>(env, 1);
  if (!doc) return TVK_ERROR_OUT_OF_MEMORY;
  doc->text = text;
  if (text) {
    Tok *toks;
    int n;
    int rc = tokenize(env, text, &toks, &n);
    if (rc) {
      envfree(env, doc);
      return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : tokenfailure(env, rc, n);
    }
    doc->tokens = toks;
    doc->numtokens = n;
  }
  *out = doc;
  return 0;
}

void freejson(Env *env, JsonDoc **doc) {
  if (!doc || !*doc) return;
  envfree(env, (*doc)->tokens);
  envfree(env, *doc);
  *doc = nullptr;
}

int jsonenterobj(JsonDoc *doc, int *members) {
  *members = 0;
  if (doc->numtokens == 0) return 0;
  if (doc->cursor < 0 || doc->cursor >= doc->numtokens) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const Tok &t = tokensof(doc)[doc->cursor];
  if (t.type != JSMN_OBJECT) return TVK_ERROR_DATA_NOT_AVAILABLE;
  *members = t.size;
  doc->cursor++;
  return 0;
}

int jsonreadkey(JsonDoc *doc, char *key) {
  if (!keyfollowedby(doc, JSMN_OBJECT)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  copytext(key, doc->text, tokensof(doc)[doc->cursor], TEXT_MAX);
  return 0;
}

int jsonreadnumpair(JsonDoc *doc, char *name, double *value) {
  if (!keyfollowedby(doc, JSMN_PRIMITIVE)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Tok *t = tokensof(doc);
  copytext(name, doc->text, t[doc->cursor], TEXT_MAX);
  *value = numberof(doc->text, t[doc->cursor + 1]);
  doc->cursor += 2;
  return 0;
}

int readtuneparamjson(Env *env, JsonDoc *doc, int *numvalues, int *numweights) {
  *numvalues = *numweights = 0;
  char name[512];
  if (!keyfollowedby(doc, JSMN_OBJECT)) {
    name[0] = '\0';
    if (doc->cursor >= 0 && doc->cursor < doc->numtokens && tokensof(doc)[doc->cursor].type == JSMN_STRING)
      copytext(name, doc->text, tokensof(doc)[doc->cursor], TEXT_MAX);
    seterror(env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Error reading JSON format for parameter '%s'", name);
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  const Tok *t = tokensof(doc);
  int n = doc->numtokens, obj = doc->cursor + 1;
  copytext(name, doc->text, t[doc->cursor], TEXT_MAX);
  bool seenvalues = false, seenweights = false;
  int j = obj + 1;
  for (int m = 0; m < t[obj].size && j + 1 < n; m++) {
    const Tok &key = t[j], &val = t[j + 1];
    bool isvalues = tokis(doc->text, key, "values"), isweights = tokis(doc->text, key, "valueweights");
    if (val.type == JSMN_ARRAY && (isvalues || isweights)) {
      bool &seen = isvalues ? seenvalues : seenweights;
      if (seen) {
        seterror(env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Error reading JSON format for parameter '%s'", name);
        return TVK_ERROR_DATA_NOT_AVAILABLE;
      }
      seen = true;
      (isvalues ? *numvalues : *numweights) = val.size;
    }
    j = skip(t, n, j + 1);
  }
  return 0;
}

namespace {

// Reads an array of exactly `count` numbers.
int readnumbers(const char *text, const Tok *t, int n, int arr, int count, double *out) {
  if (t[arr].size != count || arr + count >= n) return TVK_ERROR_DATA_NOT_AVAILABLE;
  for (int k = 0; k < count; k++) {
    const Tok &e = t[arr + 1 + k];
    if (!isnumber(text, e)) return TVK_ERROR_DATA_NOT_AVAILABLE;
    out[k] = numberof(text, e);
  }
  return 0;
}

}  // namespace

int readtuneparamentry(JsonDoc *doc, char *name, double *min, double *max, double *weight, int count,
                       double *values, double *weights) {
  *min = -1e100;
  *max = 1e100;
  *weight = 0;
  for (int k = 0; k < count; k++) {
    if (values) values[k] = 0;
    if (weights) weights[k] = 0;
  }
  if (jsonreadkey(doc, name)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const Tok *t = tokensof(doc);
  const char *text = doc->text;
  int n = doc->numtokens, obj = doc->cursor + 1;
  int j = obj + 1;
  for (int m = 0; m < t[obj].size; m++) {
    if (j + 1 >= n || t[j].type != JSMN_STRING) return TVK_ERROR_DATA_NOT_AVAILABLE;
    const Tok &key = t[j], &val = t[j + 1];
    if (isnumber(text, val)) {
      if (tokis(text, key, "min")) *min = numberof(text, val);
      if (tokis(text, key, "max")) *max = numberof(text, val);
      if (tokis(text, key, "weight")) *weight = numberof(text, val);
    } else if (val.type == JSMN_ARRAY) {
      int rc = 0;
      if (tokis(text, key, "values") && values) rc = readnumbers(text, t, n, j + 1, count, values);
      if (tokis(text, key, "valueweights") && weights) rc = readnumbers(text, t, n, j + 1, count, weights);
      if (rc) return rc;
    }
    j = skip(t, n, j + 1);
  }
  doc->cursor = j;
  return 0;
}

int getjsonint(const char *text, const char *key, int *value) {
  Tok *t;
  int n;
  int rc = tokenize(nullptr, text, &t, &n);
  if (rc) return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : TVK_ERROR_DATA_NOT_AVAILABLE;
  for (int i = 0; i + 1 < n; i++) {
    if (!tokis(text, t[i], key)) continue;
    *value = static_cast<int>(std::strtol(text + t[i + 1].start, nullptr, 10));
    break;
  }
  envfree(nullptr, t);
  return 0;
}

int getjsonstring(const char *text, const char *key, char *buf, int capacity) {
  Tok *t;
  int n;
  int rc = tokenize(nullptr, text, &t, &n);
  if (rc) return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : TVK_ERROR_DATA_NOT_AVAILABLE;
  for (int i = 0; i + 1 < n; i++) {
    if (!tokis(text, t[i], key)) continue;
    const Tok &v = t[i + 1];
    if (v.type == JSMN_STRING) {
      if (toklen(v) >= capacity)
        rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
      else
        copytext(buf, text, v, TEXT_MAX);
    }
    break;
  }
  envfree(nullptr, t);
  return rc;
}

int jsongetint(const char *text, const char *key, int *value) {
  *value = -1;
  int rc = getjsonint(text, key, value);
  return rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc;
}

int jsongetstr(const char *text, const char *key, char *buf) {
  buf[0] = '\0';
  int rc = getjsonstring(text, key, buf, 512);
  if (rc == TVK_ERROR_INDEX_OUT_OF_RANGE) return TVK_ERROR_CSWORKER;
  return rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc;
}

namespace {

bool pathis(const char *path, const char *s) { return path && std::strcmp(path, s) == 0; }

// Takes the value of a primitive or string at a known path.
int takebatchvalue(const char *text, const Tok &t, const char *path, BatchInfo *info) {
  if (t.type == JSMN_PRIMITIVE) {
    if (pathis(path, "status")) info->status = static_cast<int32_t>(std::strtol(text + t.start, nullptr, 10));
    if (pathis(path, "errorCode")) info->errorcode = static_cast<int32_t>(std::strtol(text + t.start, nullptr, 10));
    if (pathis(path, "discarded")) info->discarded = toklen(t) == 4 && std::memcmp(text + t.start, "true", 4) == 0;
    return 1;
  }
  char *dest = nullptr;
  if (pathis(path, "id")) dest = info->batchid;
  if (pathis(path, "errorMsg")) dest = info->errormsg;
  if (pathis(path, "jobs.jobId")) dest = info->jobid;
  if (pathis(path, "jobs.output.storeId")) dest = info->storeid;
  if (dest) {
    if (toklen(t) > TEXT_MAX) return -1;
    copytext(dest, text, t, TEXT_MAX);
  }
  return 1;
}

// Nesting deeper than this fails a walk rather than the stack.
constexpr int MAX_DEPTH = 512;

int walkjobs(const char *text, const Tok *t, int count, const char *path, BatchInfo *info, int depth) {
  if (count <= 0 || depth > MAX_DEPTH) return -1;
  if (t[0].type == JSMN_PRIMITIVE || t[0].type == JSMN_STRING) return takebatchvalue(text, t[0], path, info);
  int j = 1;
  for (int m = 0; m < t[0].size; m++) {
    if (j >= count) return -1;
    int used;
    if (t[0].type == JSMN_OBJECT) {
      char child[512];
      const Tok &key = t[j];
      int len = path ? std::snprintf(child, sizeof child, "%s.%.*s", path, toklen(key), text + key.start)
                     : std::snprintf(child, sizeof child, "%.*s", toklen(key), text + key.start);
      if (len < 0 || len > TEXT_MAX || ++j >= count) return -1;
      used = walkjobs(text, t + j, count - j, child, info, depth + 1);
    } else {
      if (pathis(path, "jobs")) info->jobid[0] = info->storeid[0] = '\0';
      used = walkjobs(text, t + j, count - j, path, info, depth + 1);
    }
    if (used < 0) return -1;
    j += used;
  }
  return j;
}

}  // namespace

int readjobsjson(const char *text, const void *tokens, int count, const char *path, BatchInfo *info) {
  return walkjobs(text, static_cast<const Tok *>(tokens), count, path, info, 0);
}

int readbatchjson(const char *text, BatchInfo *info, char *errtext) {
  std::memset(info, 0, sizeof *info);
  errtext[0] = '\0';
  Tok *t;
  int n;
  int rc = tokenize(nullptr, text, &t, &n);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  if (rc) {
    std::snprintf(errtext, 512, "JSON parsing failed");
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  if (n < 1 || t[0].type != JSMN_OBJECT) {
    std::snprintf(errtext, 512, "JSON is not an object");
    rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  } else if (readjobsjson(text, t, n, nullptr, info) < 0) {
    std::snprintf(errtext, 512, "JSON read failed");
    rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  envfree(nullptr, t);
  return rc;
}

namespace {

int specfailure(const char *msg) {
  std::fputs(msg, stdout);
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

// Copies the string elements of the array at token a into a new array of
// 513-byte names.
int readspecnames(const char *text, const Tok *t, int n, int a, const char *what, char ***names, int32_t *count) {
  char msg[80];
  if (a >= n || t[a].type != JSMN_ARRAY) {
    std::snprintf(msg, sizeof msg, "spec.%s is not an array\n", what);
    return specfailure(msg);
  }
  int k = t[a].size;
  for (int e = 1; e <= k; e++) {
    if (a + e >= n || t[a + e].type != JSMN_STRING) {
      std::snprintf(msg, sizeof msg, "spec.%s element is not a string\n", what);
      return specfailure(msg);
    }
  }
  if (k == 0) return 0;
  char **arr = envzalloc<char *>(nullptr, static_cast<size_t>(k));
  if (!arr) return TVK_ERROR_OUT_OF_MEMORY;
  *names = arr;
  for (int e = 0; e < k; e++) {
    arr[e] = envalloc<char>(nullptr, 513);
    if (!arr[e]) return TVK_ERROR_OUT_OF_MEMORY;
    copytext(arr[e], text, t[a + 1 + e], 512);
    *count = e + 1;
  }
  return 0;
}

int readspecdir(const char *text, const Tok *t, int n, int s, const char *what, char *dir) {
  if (s >= n || t[s].type != JSMN_STRING) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "spec.%s is not a string\n", what);
    return specfailure(msg);
  }
  copytext(dir, text, t[s], 512);
  return 0;
}

int readspectokens(const char *text, const Tok *t, int n, BatchSpec *spec) {
  if (n < 1 || t[0].type != JSMN_OBJECT) return specfailure("spec is not an object\n");
  for (int i = 1; i < n; i++) {
    int rc = 0;
    if (t[i].type != JSMN_STRING || t[i].size != 1) continue;  // keys only
    if (tokis(text, t[i], "inputDir")) rc = readspecdir(text, t, n, i + 1, "inputDir", spec->inputdir);
    if (tokis(text, t[i], "outputDir")) rc = readspecdir(text, t, n, i + 1, "outputDir", spec->outputdir);
    if (tokis(text, t[i], "inputFiles") && !spec->inputfiles)
      rc = readspecnames(text, t, n, i + 1, "inputFiles", &spec->inputfiles, &spec->numinputfiles);
    if (tokis(text, t[i], "resultFiles") && !spec->resultfiles)
      rc = readspecnames(text, t, n, i + 1, "resultFiles", &spec->resultfiles, &spec->numresultfiles);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

int readbatchspec(const char *text, BatchSpec *spec) {
  std::memset(spec, 0, sizeof *spec);
  std::printf("Batch spec: %s\n", text);
  Tok *t;
  int n;
  int rc = tokenize(nullptr, text, &t, &n);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  if (rc) return specfailure("Failed to parse JSON\n");
  rc = readspectokens(text, t, n, spec);
  envfree(nullptr, t);
  if (rc) freebatchspec(spec);
  return rc;
}

void freebatchspec(BatchSpec *spec) {
  for (int k = 0; k < spec->numinputfiles; k++) envfree(nullptr, spec->inputfiles[k]);
  for (int k = 0; k < spec->numresultfiles; k++) envfree(nullptr, spec->resultfiles[k]);
  envfreep(nullptr, &spec->inputfiles);
  envfreep(nullptr, &spec->resultfiles);
  spec->numinputfiles = spec->numresultfiles = 0;
}

namespace {

// The walks over a cloud pool reply: count the compute servers, then their
// workers, then read the texts.
enum CloudPass { COUNT_SERVERS, COUNT_WORKERS, READ_TEXTS };

struct CloudWalk {
  const char *text;
  const Tok *t;
  int n;
  CloudLaunch *out;
  CloudPass pass;
  int cur;  // current compute server, -1 before the first
};

bool haskey(const CloudWalk &w, int obj, const char *key) {
  int j = obj + 1;
  for (int m = 0; m < w.t[obj].size && j + 1 < w.n; m++) {
    if (tokis(w.text, w.t[j], key)) return true;
    j = skip(w.t, w.n, j + 1);
  }
  return false;
}

void appendworker(CloudWalk &w, const Tok &v) {
  char *list = w.out->workerlists[w.cur];
  size_t used = std::strlen(list), room = 512 * static_cast<size_t>(w.out->workercounts[w.cur]) + 1;
  size_t n = static_cast<size_t>(toklen(v) < TEXT_MAX ? toklen(v) : TEXT_MAX);
  size_t sep = used ? 1 : 0;
  if (used + sep + n + 1 > room) return;
  if (sep) list[used++] = ',';
  std::memcpy(list + used, w.text + v.start, n);
  list[used + n] = '\0';
}

void readcloudtext(CloudWalk &w, const Tok &key, const Tok &v, bool incs, bool indw) {
  CloudLaunch *o = w.out;
  if (!incs) {
    if (tokis(w.text, key, "router")) copytext(o->router, w.text, v, 512);
    if (tokis(w.text, key, "userPassword")) copytext(o->userpassword, w.text, v, 512);
    return;
  }
  if (w.cur < 0) return;
  if (indw) {
    if (tokis(w.text, key, "DNSName") && o->workercounts[w.cur] > 0) appendworker(w, v);
    return;
  }
  if (tokis(w.text, key, "machineId")) copytext(o->machineids[w.cur], w.text, v, 512);
  if (tokis(w.text, key, "state")) copytext(o->states[w.cur], w.text, v, 512);
  if (tokis(w.text, key, "DNSName")) copytext(o->dnsnames[w.cur], w.text, v, 512);
}

// The index after the subtree at i, or -1 for a reply nested too deeply.
int visitcloud(CloudWalk &w, int i, bool incs, bool indw, int depth) {
  if (depth > MAX_DEPTH) return -1;
  const Tok &t = w.t[i];
  if (t.type == JSMN_ARRAY) {
    int j = i + 1;
    for (int m = 0; m < t.size && j >= 0 && j < w.n; m++) j = visitcloud(w, j, incs, indw, depth + 1);
    return j;
  }
  if (t.type != JSMN_OBJECT) return i + 1;
  if (incs && haskey(w, i, "machineId")) {
    if (!indw) {
      w.cur++;
      if (w.pass == COUNT_SERVERS) w.out->numservers++;
    } else if (w.pass == COUNT_WORKERS && w.cur >= 0) {
      w.out->workercounts[w.cur]++;
    }
  }
  int j = i + 1;
  for (int m = 0; m < t.size && j >= 0 && j + 1 < w.n; m++) {
    const Tok &key = w.t[j], &val = w.t[j + 1];
    if (w.pass == READ_TEXTS && val.type == JSMN_STRING) readcloudtext(w, key, val, incs, indw);
    bool cs = incs || (tokis(w.text, key, "computeServers") && val.type == JSMN_ARRAY);
    bool dw = indw || (incs && tokis(w.text, key, "distributedWorkers") && val.type == JSMN_ARRAY);
    j = visitcloud(w, j + 1, cs, dw, depth + 1);
  }
  return j;
}

bool runcloudpass(CloudWalk &w, CloudPass pass) {
  w.pass = pass;
  w.cur = -1;
  for (int i = 0; i < w.n;) {
    i = visitcloud(w, i, false, false, 0);
    if (i < 0) return false;
  }
  return true;
}

int allocservers(CloudLaunch *o) {
  size_t k = static_cast<size_t>(o->numservers);
  o->workercounts = envzalloc<int32_t>(nullptr, k);
  o->machineids = envzalloc<char *>(nullptr, k);
  o->states = envzalloc<char *>(nullptr, k);
  o->dnsnames = envzalloc<char *>(nullptr, k);
  o->workerlists = envzalloc<char *>(nullptr, k);
  if (!o->workercounts || !o->machineids || !o->states || !o->dnsnames || !o->workerlists)
    return TVK_ERROR_OUT_OF_MEMORY;
  for (size_t s = 0; s < k; s++) {
    o->machineids[s] = envzalloc<char>(nullptr, 513);
    o->states[s] = envzalloc<char>(nullptr, 513);
    o->dnsnames[s] = envzalloc<char>(nullptr, 513);
    if (!o->machineids[s] || !o->states[s] || !o->dnsnames[s]) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int allocworkers(CloudLaunch *o) {
  for (int s = 0; s < o->numservers; s++) {
    o->workerlists[s] = envzalloc<char>(nullptr, 512 * static_cast<size_t>(o->workercounts[s]) + 1);
    if (!o->workerlists[s]) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// 0, 10001, or -1 for a reply nested too deeply.
int readcloudtokens(const char *text, const Tok *t, int n, CloudLaunch *launch) {
  CloudWalk w{text, t, n, launch, COUNT_SERVERS, -1};
  if (!runcloudpass(w, COUNT_SERVERS)) return -1;
  if (launch->numservers > 0) {
    int rc = allocservers(launch);
    if (!rc) runcloudpass(w, COUNT_WORKERS);
    if (!rc) rc = allocworkers(launch);
    if (rc) return rc;
  }
  runcloudpass(w, READ_TEXTS);
  return 0;
}

}  // namespace

int readcloudlaunch(const char *text, CloudLaunch *launch, char *errtext) {
  std::memset(launch, 0, sizeof *launch);
  if (errtext) errtext[0] = '\0';
  Tok *t;
  int n;
  int rc = tokenize(nullptr, text, &t, &n);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  if (!rc) {
    rc = readcloudtokens(text, t, n, launch);
    envfree(nullptr, t);
    if (rc) freecloudmachines(launch);
  }
  if (rc && rc != TVK_ERROR_OUT_OF_MEMORY) {
    if (errtext)
      std::snprintf(errtext, 512, "Problem launching Kelvary Cloud machine: unrecognized response ('%.100s')", text);
    rc = TVK_ERROR_CLOUD;
  }
  return rc;
}

void freecloudmachines(CloudLaunch *o) {
  for (int s = 0; s < o->numservers; s++) {
    if (o->machineids) envfree(nullptr, o->machineids[s]);
    if (o->states) envfree(nullptr, o->states[s]);
    if (o->dnsnames) envfree(nullptr, o->dnsnames[s]);
    if (o->workerlists) envfree(nullptr, o->workerlists[s]);
  }
  envfreep(nullptr, &o->workercounts);
  envfreep(nullptr, &o->machineids);
  envfreep(nullptr, &o->states);
  envfreep(nullptr, &o->dnsnames);
  envfreep(nullptr, &o->workerlists);
  o->numservers = 0;
}

int jsonescape(const char *text, char *buf) {
  int len = 0;
  char *o = buf;
  for (; text[len]; len++) {
    char c = text[len], e = 0;
    switch (c) {
      case '\b': e = 'b'; break;
      case '\t': e = 't'; break;
      case '\n': e = 'n'; break;
      case '\f': e = 'f'; break;
      case '\r': e = 'r'; break;
      case '"': e = '"'; break;
      case '\\': e = '\\'; break;
      default: break;
    }
    if (e) {
      *o++ = '\\';
      *o++ = e;
    } else {
      *o++ = c;
    }
  }
  *o = '\0';
  return len;
}

int jsonunescape(const char *text, char *buf) {
  int i = 0;
  char *o = buf;
  while (text[i]) {
    if (text[i] != '\\' || !text[i + 1]) {
      *o++ = text[i++];
      continue;
    }
    char c = text[i + 1], r = 0;
    switch (c) {
      case '"': r = '"'; break;
      case '\\': r = '\\'; break;
      case 'b': r = '\b'; break;
      case 'f': r = '\f'; break;
      case 'n': r = '\n'; break;
      case 'r': r = '\r'; break;
      case 't': r = '\t'; break;
      default: break;
    }
    if (r) {
      *o++ = r;
    } else {
      *o++ = '\\';
      *o++ = c;
    }
    i += 2;
  }
  *o = '\0';
  return i;
}

}  // namespace tvk
