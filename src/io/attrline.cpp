// The line reader of attribute files and of name-and-value files: lines
// and token lists of fixed bounds, the format message, and the section
// readers that pack a section's tokens and apply them with one list call.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/attrfileapply.h"
#include "env/errors.h"
#include "io/io.h"
#include "io/attrfile.h"
#include "model/get.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/json.h"
#include "remote/remotefiles.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

using ull = unsigned long long;

// White space as the C library classifies it in the "C" locale.
bool isws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr int MAX_SECTION_LINES = 1999999999;
constexpr size_t PACKED_START = 100000;

// Tokens packed one after the other, each with its NUL.
struct Packed {
  Env *env;
  char *data = nullptr;
  size_t len = 0, cap = 0;

  explicit Packed(Env *e) : env(e) {}
  ~Packed() { envfree(env, data); }
  Packed(const Packed &) = delete;
  Packed &operator=(const Packed &) = delete;

  int open() {
    data = envalloc<char>(env, PACKED_START);
    cap = PACKED_START;
    return data ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  int add(const char *token) {
    size_t n = std::strlen(token) + 1;
    if (len + n > cap) {
      size_t want = static_cast<size_t>(static_cast<double>(cap + n) * 1.2);
      if (!envresize(env, &data, want)) return TVK_ERROR_OUT_OF_MEMORY;
      cap = want;
    }
    std::memcpy(data + len, token, n);
    len += n;
    return 0;
  }
};

const char *kindplural(int kind) {
  switch (kind) {
    case 1: return "variables";
    case 2: return "linear constraints";
    case 3: return "SOS constraints";
    case 4: return "quadratic constraints";
    default: return "general constraints";
  }
}

// The next line that carries tokens into `line`; ntokens -1 at the end.
// With blankfails a line of white space only is returned too (ntokens 0).
int nextline(Env *env, AttrLine *line, FILE *f, int maxtokens, bool blankfails) {
  while (line->ntokens == 0) {
    int rc = readattrline(env, line, f, maxtokens);
    if (rc) return rc;
    if (blankfails && line->ntokens == 0 && line->len > 0) return 0;
  }
  return 0;
}

// Collects the lines of a section: ntok tokens each (the first into
// names, the others into vals[0] and vals[1]).
int readattrpairs(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format, int ntok,
                  int maxtokens, int stopsection, bool blankfails, int *count, Packed *names, Packed *vals) {
  Env *env = model->env;
  *count = 0;
  if (line->ntokens == -1) return 0;
  for (;;) {
    int rc = nextline(env, line, f, maxtokens, blankfails);
    if (rc) return rc;
    if (line->ntokens == -1) return 0;
    if (stopsection && std::strcmp(line->tokens[0], "SECTION") == 0) return 0;
    if (line->ntokens != ntok) return attrformaterror(env, TVK_ERROR_FILE_READ, line, format);
    if (*count >= MAX_SECTION_LINES) {
      const char *plural = kindplural(kind);
      seterror(env, TVK_ERROR_EXCEED_2B_NONZEROS, 1, "Number of %s for %s exceeds 2 billion (model has only %d %s)\n",
               plural, attr, attrelementcount(model, kind), plural);
      return TVK_ERROR_EXCEED_2B_NONZEROS;
    }
    if ((rc = names->add(line->tokens[0]))) return rc;
    for (int t = 1; t < ntok; t++)
      if ((rc = vals[t - 1].add(line->tokens[t]))) return rc;
    ++*count;
    line->ntokens = 0;
  }
}

using ApplyFn = int (*)(Model *model, const char *attr, int kind, int n, char *names, char *values);
using RemoteFn = int (*)(Model *model, const char *attr, int kind, int count, long long namebytes, const char *names,
                         long long valuebytes, const char *values);

// A section's values to the model, or to the server for a remote model.
int applysection(Model *model, const char *attr, int kind, int count, Packed &names, Packed &vals, ApplyFn local,
                 RemoteFn remote) {
  if (model->remote >= 1)
    return remote(model, attr, kind, count, static_cast<long long>(names.len), names.data,
                  static_cast<long long>(vals.len), vals.data);
  return local(model, attr, kind, count, names.data, vals.data);
}

// The lines of a section or of a whole file as read, before anything of
// them is applied: the names and one or two value columns.
struct Collected {
  Packed names;
  Packed vals[2];
  int count = 0;
  explicit Collected(Env *env) : names(env), vals{Packed(env), Packed(env)} {}
  int open(int nvals) {
    int rc = names.open();
    for (int k = 0; !rc && k < nvals; k++) rc = vals[k].open();
    return rc;
  }
};

const char HINTFORMAT[] = "[var_name] [float_value] [integer_value]";

int collectvalues(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format,
                  int stopsection, bool blankfails, Collected *c) {
  int rc = c->open(1);
  if (!rc)
    rc = readattrpairs(model, f, line, attr, kind, format, 2, 0, stopsection, blankfails, &c->count, &c->names,
                       c->vals);
  return rc;
}

int collecthints(Model *model, FILE *f, AttrLine *line, int stopsection, Collected *c) {
  int rc = c->open(2);
  if (!rc)
    rc = readattrpairs(model, f, line, "VarHintVal", 1, HINTFORMAT, 3, 0, stopsection, false, &c->count, &c->names,
                       c->vals);
  return rc;
}

int applydbls(Model *model, const char *attr, int kind, Collected &c) {
  return applysection(model, attr, kind, c.count, c.names, c.vals[0], setattrfiledbls, remotesetattrdbls);
}

int applyints(Model *model, const char *attr, int kind, Collected &c) {
  return applysection(model, attr, kind, c.count, c.names, c.vals[0], setattrfileints, remotesetattrints);
}

int applyhints(Model *model, Collected &c) {
  int rc = applysection(model, "VarHintVal", 1, c.count, c.names, c.vals[0], setattrfiledbls, remotesetattrdbls);
  if (!rc) rc = applysection(model, "VarHintPri", 1, c.count, c.names, c.vals[1], setattrfileints, remotesetattrints);
  return rc;
}

// Takes the quoted text of a tag token (backslashes keep the character
// after them) into out, which may be the token itself; false when the
// quotes do not close.
bool unquote(const char *token, char *out) {
  size_t n = std::strlen(token);
  if (n == 0) {
    *out = '\0';
    return true;
  }
  if (n < 2 || token[0] != '"') return false;
  size_t k = 0;
  for (const char *p = token + 1;; p++) {
    if (!*p) return false;
    if (*p == '"') break;
    if (*p == '\\') {
      if (!p[1]) return false;
      out[k++] = *p++;
    }
    out[k++] = *p;
  }
  out[k] = '\0';
  jsonunescape(out, out);
  return true;
}

}  // namespace

// ===========================================================================
// Lines and tokens.

int readattrline(Env *env, AttrLine *line, FILE *f, int maxtokens) {
  line->ntokens = 0;
  line->cut = -1;
  if (!std::fgets(line->text, ATTR_LINEMAX + 1, f)) {
    if (std::ferror(f)) {
      seterror(env, TVK_ERROR_FILE_READ, 1, "Error while reading file");
      return TVK_ERROR_FILE_READ;
    }
    line->ntokens = -1;
    line->len = 0;
    return 0;
  }
  line->lineno++;
  int len = static_cast<int>(std::strlen(line->text));
  if (len > ATTR_LINEMAX - 1) {
    seterror(env, TVK_ERROR_FILE_READ, 1, "Unable to parse long line (length %d > limit %d) at line %llu", len,
             ATTR_LINEMAX, line->lineno);
    return TVK_ERROR_FILE_READ;
  }
  if (line->text[0] == '#' || line->text[0] == '\n' || (line->text[0] == '\r' && line->text[1] == '\n')) {
    line->len = 0;
    return 0;
  }
  if (len > 0 && line->text[len - 1] == '\n') line->text[--len] = '\0';
  if (len > 0 && line->text[len - 1] == '\r') line->text[--len] = '\0';
  line->len = len;
  line->pos = 0;
  return tokenizeline(env, line, maxtokens);
}

int tokenizeline(Env *env, AttrLine *line, int maxtokens) {
  char *t = line->text;
  int p = line->pos;
  for (;;) {
    while (p < line->len && isws(t[p])) t[p++] = '\0';
    if (p >= line->len) break;
    if (line->ntokens == ATTR_MAXTOKENS) {
      line->ntokens = ATTR_MAXTOKENS - 1;
      line->pos = p;
      seterror(env, TVK_ERROR_FILE_READ, 1, "Unable to parse a line with more than %d tokens at line %llu",
               ATTR_MAXTOKENS, line->lineno);
      return TVK_ERROR_FILE_READ;
    }
    line->tokens[line->ntokens++] = t + p;
    if (maxtokens > 0 && line->ntokens == maxtokens) {
      // The last token keeps the rest of the line; a later split
      // continues at its start.
      line->cut = line->ntokens - 1;
      line->pos = p;
      return 0;
    }
    while (p < line->len && !isws(t[p])) p++;
  }
  line->pos = p;
  return 0;
}

int retokenizeline(Env *env, AttrLine *line) {
  if (line->cut < 0 || line->ntokens <= 0) return 0;
  line->ntokens = line->cut;
  line->cut = -1;
  return tokenizeline(env, line, 0);
}

int attrformaterror(Env *env, int code, const AttrLine *line, const char *format) {
  char found[512];
  int n = line->ntokens;
  char *const *t = line->tokens;
  if (n < 0)
    std::snprintf(found, sizeof found, ", found EOF");
  else if (n == 0)
    std::snprintf(found, sizeof found, ", found ''");
  else if (n == 1)
    std::snprintf(found, sizeof found, ", found '%s'", t[0]);
  else if (n == 2)
    std::snprintf(found, sizeof found, ", found '%s %s'", t[0], t[1]);
  else if (n == 3)
    std::snprintf(found, sizeof found, ", found '%s %s %s'", t[0], t[1], t[2]);
  else if (n == 4)
    std::snprintf(found, sizeof found, ", found '%s %s %s %s'", t[0], t[1], t[2], t[3]);
  else
    std::snprintf(found, sizeof found, ", found '%s %s %s %s ...'", t[0], t[1], t[2], t[3]);
  // The message is cut to 511 characters.
  char text[512];
  int head = std::snprintf(text, sizeof text, "Expected format '%s'", format);
  if (head >= 0 && head < static_cast<int>(sizeof text) - 1)
    std::snprintf(text + head, sizeof text - static_cast<size_t>(head), "%s", found);
  seterror(env, code, 1, "%s", text);
  return code;
}

// ===========================================================================
// Sections.

int readattrdbls(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format,
                 int stopsection, int blankfails) {
  Collected c(model->env);
  int rc = collectvalues(model, f, line, attr, kind, format, stopsection, blankfails != 0, &c);
  return rc ? rc : applydbls(model, attr, kind, c);
}

int readattrints(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format,
                 int stopsection) {
  Collected c(model->env);
  int rc = collectvalues(model, f, line, attr, kind, format, stopsection, false, &c);
  return rc ? rc : applyints(model, attr, kind, c);
}

int readattrhints(Model *model, FILE *f, AttrLine *line, int stopsection) {
  Collected c(model->env);
  int rc = collecthints(model, f, line, stopsection, &c);
  return rc ? rc : applyhints(model, c);
}

int readattrtags(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format) {
  Env *env = model->env;
  Packed names(env), vals[1] = {Packed(env)};
  int rc = names.open();
  if (!rc) rc = vals[0].open();
  int count = 0;
  if (!rc) rc = readattrpairs(model, f, line, attr, kind, format, 2, 2, 1, false, &count, &names, vals);
  // The SECTION line that ended the section is split in full.
  if (!rc) rc = retokenizeline(env, line);
  if (rc) return rc;
  // Unquoted in place: each text moves towards the front, never past the
  // text still to be read.
  char *name = names.data, *in = vals[0].data, *out = vals[0].data;
  for (int k = 0; k < count; k++) {
    size_t nl = std::strlen(name), tl = std::strlen(in);
    char raw[ATTR_LINEMAX + 1];
    std::memcpy(raw, in, tl + 1);
    if (!unquote(raw, out)) {
      seterror(env, TVK_ERROR_FILE_READ, 1, "Expected format '%s', found '%s %s'", format, name, raw);
      return TVK_ERROR_FILE_READ;
    }
    out += std::strlen(out) + 1;
    in += tl + 1;
    name += nl + 1;
  }
  vals[0].len = static_cast<size_t>(out - vals[0].data);
  return applysection(model, attr, kind, count, names, vals[0], setattrfiletags, remotesetattrtags);
}

int readattrlinesfile(Model *model, const char *filename, const AttrLinesFile &what, const char *problem) {
  char kind = 0, why[FILE_ERRTEXT];
  FILE *f = openfile(filename, "r", &kind, why);
  if (!f) {
    if (why[0])
      setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0, "'%s'", why);
    else
      setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Unable to open file '%s' for input", filename);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  Env *env = model->env;
  AttrLine *line = envalloc<AttrLine>(env, 1);
  Collected c(env);
  int rc = line ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  if (line) {
    line->ntokens = 0;
    line->lineno = 0;
    rc = what.values == ATTRFILE_HINTS
             ? collecthints(model, f, line, 0, &c)
             : collectvalues(model, f, line, what.attr, 1, what.format, 0, what.blankfails, &c);
  }
  envfree(env, line);
  // The file is applied only once it was read whole: a compressed file
  // whose tool fails (a cut file) sets nothing.
  int crc = rc ? closefile(f, kind) : finishinput(f, kind);
  if (!rc && crc) rc = TVK_ERROR_FILE_READ;
  if (!rc) {
    switch (what.values) {
      case ATTRFILE_DBLS: rc = applydbls(model, what.attr, 1, c); break;
      case ATTRFILE_INTS: rc = applyints(model, what.attr, 1, c); break;
      case ATTRFILE_HINTS: rc = applyhints(model, c); break;
    }
  }
  if (rc) setmodelerror(model, rc, 0, "%s", problem);
  return rc;
}

}  // namespace tvk
