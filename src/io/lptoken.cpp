// The token window of the LP reader: the file is read in blocks, so lines
// may be of any length, while every token is bounded.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "io/lpread.h"

namespace tvk {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int peek(LpWindow &w, size_t ahead = 0) { return inputpeek(w.in, ahead); }

// The characters that end a token.
struct Separators {
  bool is[256] = {};
  Separators() {
    for (unsigned char c : {' ', '\t', '\r', '\n', ':', '\\', '^', '\0'}) is[c] = true;
  }
};
const Separators SEP;

// Appends the run of token characters at the read position, across block
// ends; false when the token would pass its limit.
bool takerun(LpWindow &w, LpToken &t) {
  BlockInput &in = w.in;
  for (;;) {
    if (in.pos == in.len) {
      inputensure(in, 1);
      if (in.pos == in.len) return true;
    }
    size_t end = in.pos;
    while (end < in.len && !SEP.is[static_cast<unsigned char>(in.buf[end])]) end++;
    size_t n = end - in.pos;
    if (t.len + n > static_cast<size_t>(LP_TOKENMAX)) return false;
    std::memcpy(t.text + t.len, in.buf + in.pos, n);
    t.len += static_cast<int>(n);
    in.pos = end;
    if (end < in.len) return true;
  }
}

// The characters at the read position equal `text` without regard to
// letter case.
bool ahead(LpWindow &w, const char *text) {
  size_t n = std::strlen(text);
  inputensure(w.in, n);
  if (w.in.len - w.in.pos < n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower(w.in.buf[w.in.pos + i]) != text[i]) return false;
  return true;
}

LpToken &newslot(LpWindow &w) {
  LpToken &t = w.slot[(w.head + w.count) % LP_WINDOW];
  w.count++;
  return t;
}

void finish(LpToken &t) {
  t.text[t.len] = '\0';
  t.keyword = t.text[0] == '\n' ? -1 : lpkeyword(t.text, static_cast<size_t>(t.len));
}

// Appends n characters of the input to the token (moving on); false when
// the token would pass its limit.
bool take(LpWindow &w, LpToken &t, size_t n) {
  if (t.len + n > static_cast<size_t>(LP_TOKENMAX)) return false;
  std::memcpy(t.text + t.len, w.in.buf + w.in.pos, n);
  t.len += static_cast<int>(n);
  w.in.pos += n;
  return true;
}

// Two-word keywords: a first word ended by one blank and the second word
// become one token, which keeps the file's spelling.
bool joinkeyword(LpWindow &w, LpToken &t) {
  if (t.len != 4 && t.len != 7) return true;
  char low[8];
  for (int i = 0; i < t.len; i++) low[i] = lower(t.text[i]);
  low[t.len] = '\0';
  static const struct {
    const char *first, *rest;
  } pairs[] = {{"user", " cuts"}, {"such", " that"}, {"lazy", " constraints"}, {"subject", " to"},
               {"general", " constraint"}};
  for (const auto &p : pairs) {
    if (std::strcmp(low, p.first) != 0 || !ahead(w, p.rest)) continue;
    if (!take(w, t, std::strlen(p.rest))) return false;
    if (low[0] == 'l' && peek(w) == ' ' && peek(w, 1) >= '1' && peek(w, 1) <= '3') return take(w, t, 2);
    if (low[0] == 'g' && (peek(w) == 's' || peek(w) == 'S')) return take(w, t, 1);
    return true;
  }
  return true;
}

int toolong(LpReader *r) { return lpfail(r, "Token contains more than %d characters", LP_TOKENMAX); }

// One token at the read position (not white space, comment or line end).
int readtoken(LpReader *r) {
  LpWindow &w = r->w;
  LpToken &t = newslot(w);
  t.len = 0;
  int c = peek(w);
  if (c == 0) return lpfail(r, "Unexpected NUL character");
  if (c == ':') {
    take(w, t, peek(w, 1) == ':' ? 2 : 1);
  } else if (c == '^') {
    take(w, t, 1);
  } else {
    if (!takerun(w, t)) return toolong(r);
    c = peek(w);
    // A colon stays the token's last character; two colons are a token
    // of their own.
    if (c == ':' && peek(w, 1) != ':' && !take(w, t, 1)) return toolong(r);
    if (c == ' ' && !joinkeyword(w, t)) return toolong(r);
  }
  finish(t);
  return 0;
}

void lineend(LpWindow &w) {
  w.line++;
  if (w.count == 0 || w.slot[(w.head + w.count - 1) % LP_WINDOW].text[0] == '\n') return;
  LpToken &t = newslot(w);
  t.text[0] = '\n';
  t.len = 1;
  finish(t);
}

}  // namespace

int lpfail(LpReader *r, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(r->w.msg, sizeof r->w.msg, fmt, ap);
  va_end(ap);
  return LP_FORMAT;
}

int lptoomany(LpReader *r) { return lpfail(r, "Too many elements in LP file"); }

LpToken *lptokmut(LpReader *r, int i) { return const_cast<LpToken *>(lptok(r, i)); }

void lpcuttoken(LpReader *r, int i, int n) {
  LpToken *t = lptokmut(r, i);
  if (!t || n <= 0) return;
  if (n > t->len) n = t->len;
  std::memmove(t->text, t->text + n, static_cast<size_t>(t->len - n) + 1);
  t->len -= n;
  t->keyword = lpkeyword(t->text, static_cast<size_t>(t->len));
}

int lprefill(LpReader *r) {
  LpWindow &w = r->w;
  w.head = (w.head + w.cur) % LP_WINDOW;
  w.count -= w.cur;
  w.cur = 0;
  while (w.count > 0 && w.slot[w.head].text[0] == '\n') {
    w.head = (w.head + 1) % LP_WINDOW;
    w.count--;
  }
  if (!w.in.file) return 0;
  while (w.count < LP_WINDOW) {
    int c = peek(w);
    if (c < 0) break;
    if (c == ' ' || c == '\t' || c == '\r') {
      w.in.pos++;
    } else if (c == '\\') {
      // A comment runs to the line end, which still counts.
      while ((c = peek(w)) >= 0 && c != '\n') w.in.pos++;
    } else if (c == '\n') {
      w.in.pos++;
      lineend(w);
    } else {
      int rc = readtoken(r);
      if (rc) return rc;
    }
  }
  if (w.in.readerror) return lpfail(r, "Unable to read file %s", r->path);
  return 0;
}

}  // namespace tvk
