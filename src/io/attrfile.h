// The line reader of attribute files and of the files made of name and
// value lines (MIP starts, priorities, hints): bounded lines split into
// bounded token lists, the "Expected format" message, and the readers that
// collect a section's lines into packed buffers and apply them to a model
// attribute with one list call.
#pragma once

#include <cstdio>

namespace tvk {

struct Env;
struct Model;

// A line holds fewer than ATTR_LINEMAX bytes, its line end included.
constexpr int ATTR_LINEMAX = 20750;
constexpr int ATTR_MAXTOKENS = 256;

// The current line of a reader; the caller owns it (typically on its
// stack) and sets ntokens to 0 before the first use.
struct AttrLine {
  char text[ATTR_LINEMAX + 1];
  char *tokens[ATTR_MAXTOKENS];
  int ntokens;  // 0: used up or nothing on it; -1: end of the file
  int len;
  int pos;      // where tokenizeline continues
  int cut;      // index of a token that runs to the line end, or -1
  unsigned long long lineno;
};

// Reads the next line and splits it (maxtokens 0: no limit). 0, or 10012
// for a line too long, too many tokens or a read error.
int readattrline(Env *env, AttrLine *line, FILE *f, int maxtokens);
// Splits the rest of the current line. With a positive maxtokens the last
// token runs to the end of the line, white space included; 10012 when a
// 257th token would start.
int tokenizeline(Env *env, AttrLine *line, int maxtokens);
// Splits a token that runs to the line end as well (after a limited
// split); 0 or 10012.
int retokenizeline(Env *env, AttrLine *line);
// Records "Expected format '<format>', found ..." with what the current
// line holds and returns code.
int attrformaterror(Env *env, int code, const AttrLine *line, const char *format);

// Lines of a name and a value applied to a double or int attribute of
// the element kind; stopsection ends the lines at a "SECTION" line (left
// unread). Lines of white space only are skipped unless blankfails makes
// them a format error (as in MIP start files). 0 or an error code.
int readattrdbls(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format,
                 int stopsection, int blankfails = 0);
int readattrints(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format,
                 int stopsection);
// Hint lines "[var_name] [float_value] [integer_value]" into VarHintVal
// and VarHintPri.
int readattrhints(Model *model, FILE *f, AttrLine *line, int stopsection);
// Tag lines (name and a quoted, escaped tag) up to the next SECTION line.
int readattrtags(Model *model, FILE *f, AttrLine *line, const char *attr, int kind, const char *format);

// A whole file of name-and-value lines (no sections): what its lines set,
// all of them variables.
enum AttrFileValues { ATTRFILE_DBLS, ATTRFILE_INTS, ATTRFILE_HINTS };
struct AttrLinesFile {
  AttrFileValues values;
  const char *attr;    // the attribute (VarHintVal and VarHintPri for hints)
  const char *format;  // the line format of messages (fixed for hints)
  bool blankfails;     // a line of white space only is a format error
};
// Reads such a file to its end and closes it before anything is applied,
// so that a file that cannot be read whole (a compressed file whose tool
// fails) sets nothing. On failure `problem` is added to a message that
// holds nothing more specific. 0, 10003 when the file cannot be opened,
// 10012 when closing fails, or the reader's error.
int readattrlinesfile(Model *model, const char *filename, const AttrLinesFile &what, const char *problem);

}  // namespace tvk
