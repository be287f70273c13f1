// Expressions printed as infix text, for the comments of the file writers.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/errors.h"
#include "model/names.h"
#include "nonlinear/nlexpr.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// A growing text.
struct Text {
  Env *env;
  char *p = nullptr;
  size_t n = 0, cap = 0;
  bool failed = false;

  void add(const char *s, size_t len) {
    if (failed) return;
    if (n + len + 1 > cap) {
      size_t c = cap ? cap : 256;
      while (c < n + len + 1) c *= 2;
      if (!envresize(env, &p, c)) {
        failed = true;
        return;
      }
      cap = c;
    }
    std::memcpy(p + n, s, len);
    n += len;
    p[n] = '\0';
  }
  void add(const char *s) { add(s, std::strlen(s)); }
};

bool isfunction(int op) { return op >= OP_SQUARE && op != OP_POW && op != OP_SIGNPOW; }

// The text before the k-th child (k from 0), and after the last one.
const char *between(int op, int k) {
  if (op == OP_UMINUS) return k == 0 ? "-" : "";
  if (op == OP_SIGNPOW) return k == 0 ? "signpow(" : ", ";
  if (isfunction(op)) return k == 0 ? "" : "";
  return k == 0 ? "(" : opcodelookup[op].print;
}

const char *closing(int op) {
  if (op == OP_UMINUS) return "";
  if (isfunction(op) || op == OP_SIGNPOW) return ")";
  return ")";
}

}  // namespace

int exprtostring(Env *env, Model *model, const char *prefix, int index, int n, const int32_t *opcode,
                 const double *data, const int32_t *parent, char **out) {
  (void)index;
  *out = nullptr;
  Text t{env};
  t.add(prefix ? prefix : "");
  if (n <= 0) {
    t.add("");
    if (t.failed) return TVK_ERROR_OUT_OF_MEMORY;
    *out = t.p;
    return 0;
  }
  // Children of each node in order, as in pre-order layout: a node's
  // children are the later nodes naming it as parent.
  int32_t *first = envalloc<int32_t>(env, static_cast<size_t>(n));
  int32_t *next = envalloc<int32_t>(env, static_cast<size_t>(n));
  int32_t *last = envalloc<int32_t>(env, static_cast<size_t>(n));
  int32_t *stack = envalloc<int32_t>(env, static_cast<size_t>(n));
  int32_t *done = envalloc<int32_t>(env, static_cast<size_t>(n));
  EnvGuard g1(env, first), g2(env, next), g3(env, last), g4(env, stack), g5(env, done);
  if (!first || !next || !last || !stack || !done) {
    envfree(env, t.p);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int k = 0; k < n; k++) first[k] = next[k] = last[k] = -1, done[k] = 0;
  for (int k = 1; k < n; k++) {
    int p = parent[k];
    if (p < 0 || p >= n || p == k) continue;
    if (first[p] < 0)
      first[p] = k;
    else
      next[last[p]] = k;
    last[p] = k;
  }
  char buf[VARNAME_MAX + 64];
  int top = 0;
  stack[top++] = 0;
  // done[k]: children of node k printed so far; a node is left when the
  // next child is missing.
  int32_t *cursor = last;  // reused: the next child to print
  for (int k = 0; k < n; k++) cursor[k] = first[k];
  while (top > 0 && !t.failed) {
    int k = stack[top - 1];
    int op = opcode[k];
    if (op == OP_CONSTANT || op == OP_VARIABLE || op < 0 || op >= numopcodes()) {
      if (op == OP_VARIABLE) {
        int rc = getvarname(model, static_cast<int>(data[k]), buf);
        if (rc) {
          envfree(env, t.p);
          return rc;
        }
      } else {
        std::snprintf(buf, sizeof buf, "%.15g", data[k]);
      }
      t.add(buf);
      top--;
      continue;
    }
    if (done[k] == 0 && isfunction(op)) t.add(opcodelookup[op].print), t.add("(");
    int c = cursor[k];
    if (c < 0) {
      if (done[k] == 0 && !isfunction(op) && op != OP_UMINUS && op != OP_SIGNPOW) t.add("(");
      t.add(closing(op));
      top--;
      continue;
    }
    t.add(between(op, done[k]));
    done[k]++;
    cursor[k] = next[c];
    stack[top++] = c;
  }
  if (t.failed) {
    envfree(env, t.p);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = t.p;
  return 0;
}

}  // namespace tvk
