// Basis, scaling and norm files, and the basis section that attribute
// files share with basis files.
#pragma once

#include <cstdio>

namespace tvk {

struct GFile;
struct Model;

// Longest line of a basis file, line end included.
constexpr int BASIS_LINELEN = 2000;

// Reads basis lines from the stream up to a line beginning with 'E' or
// 'e' (consumed) or the end of the stream, and sets VBasis and CBasis only
// when every line was read. *lineno counts the lines read (it continues the
// count of a caller that read the lines before). 0 or an error code.
int readbasislines(Model *model, FILE *f, unsigned long long *lineno);
// Writes the basis section of the codes (0 basic, -1, -2, -3), ENDATA
// included; 0, or the error of a name.
int writebasislines(Model *model, GFile *f, const int *vbasis, const int *cbasis);
// 1 when the LP working record can give dual norms: it has rows and
// columns, a basis head and a pricing record that holds norms.
int hasnorms(Model *model);

// A name as a default name: the index after one of the leading letters,
// or -1 (rows: "R" and "c"; columns: "C", "I", "B", "S", "N" and "x", a
// "(count)" after the index allowed).
int defaultnameindex(const char *name, bool row);

}  // namespace tvk
