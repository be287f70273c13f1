// The data-file fuzz targets' one step: the input written to a file of the
// type's extension (tests/fuzz/fuzzfiles.h) and read with the read entry
// into a small fixed model, so that the choice of the reader by the file's
// name is taken too. What a model carries besides its data is taken as a
// snapshot: every settable attribute of every kind, the number of MIP
// starts and the scaling a scaling file prescribes (or, for parameter
// files, every parameter a parameter file holds). Then:
// - a code outside the library's error codes stops the run;
// - a reader that applies values only once the whole file was read must
//   leave the snapshot as it was when it fails;
// - after a successful read, where the type has a writer of what the read
//   set, the model is written, the file read into a new fixed model, and
//   the two snapshots must be the same.
// The targets add checks of their own through a callback.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzenv.h"
#include "fuzzfiles.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace fuzzdata {

using Snapshot = std::vector<std::string>;

inline const tvk::ProblemData *pdata(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m)->pdata; }

// Five named columns of every type the readers treat apart (x, y, z, w, v:
// continuous, binary, integer, free, semi-continuous), three named rows of
// the three senses, and one SOS, one quadratic and one general constraint,
// so that every kind of element an attribute file names exists.
inline TVKmodel *fixedmodel() {
  const char *vn[] = {"x", "y", "z", "w", "v"};
  const char *cn[] = {"c1", "c2", "c3"};
  double obj[] = {1, 2, 3, 1, 1}, lb[] = {0, 0, -5, -1e30, 0}, ub[] = {10, 1, 5, 1e30, 4};
  char vtype[] = {'C', 'B', 'I', 'C', 'S'};
  // c1: x + y + z >= 1, c2: y - w <= 4, c3: x + v = 2.
  int vbeg[] = {0, 2, 4, 5, 6}, vlen[] = {2, 2, 1, 1, 1}, vind[] = {0, 2, 0, 1, 0, 1, 2};
  double vval[] = {1, 1, 1, 1, 1, -1, 1}, rhs[] = {1, 4, 2};
  char sense[] = {'>', '<', '='};
  TVKmodel *m = nullptr;
  if (TVKloadmodel(fuzzenv(), &m, "fixed", 5, 3, 1, 0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, vtype,
                   const_cast<char **>(vn), const_cast<char **>(cn)))
    std::abort();
  int types[] = {1}, beg[] = {0}, ind[] = {0, 1}, qrow[] = {0, 1}, qcol[] = {0, 1}, maxof[] = {0, 2};
  double wts[] = {1, 2}, qval[] = {1, 1};
  if (TVKaddsos(m, 1, 2, types, beg, ind, wts) || TVKaddqconstr(m, 0, nullptr, nullptr, 2, qrow, qcol, qval, '<', 4, "q1") ||
      TVKaddgenconstrMax(m, "g1", 3, 2, maxof, 3.0) || TVKupdatemodel(m))
    std::abort();
  return m;
}

inline std::string text(const char *s) {
  if (!s) return "(null)";
  std::string t = "\"";
  for (const char *p = s; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    char buf[8];
    if (c < 32 || c > 126 || c == '"' || c == '\\') {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      t += buf;
    } else {
      t += static_cast<char>(c);
    }
  }
  return t + "\"";
}

// All digits; -0 as 0, since the writers write zero without a sign.
inline std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v == 0 ? 0.0 : v);
  return buf;
}

// One line per attribute: its name, the code of the read and the values.
inline std::string attrline(TVKmodel *m, const char *name, int type, int count) {
  std::string line = std::string(name) + ":";
  int n = count < 0 ? 1 : count;
  std::vector<int> iv(static_cast<size_t>(n) + 1);
  std::vector<double> dv(static_cast<size_t>(n) + 1);
  std::vector<char> cv(static_cast<size_t>(n) + 1);
  std::vector<char *> sv(static_cast<size_t>(n) + 1);
  int rc;
  bool scalar = count < 0;
  if (type == 0) rc = scalar ? TVKgetcharattrelement(m, name, 0, cv.data()) : TVKgetcharattrarray(m, name, 0, n, cv.data());
  else if (type == 1) rc = scalar ? TVKgetintattr(m, name, iv.data()) : TVKgetintattrarray(m, name, 0, n, iv.data());
  else if (type == 2) rc = scalar ? TVKgetdblattr(m, name, dv.data()) : TVKgetdblattrarray(m, name, 0, n, dv.data());
  else rc = scalar ? TVKgetstrattr(m, name, sv.data()) : TVKgetstrattrarray(m, name, 0, n, sv.data());
  // A vector of start or hint values that holds no value is the same as
  // none: writers leave such a vector out.
  bool none = type == 2 && !scalar && (rc == TVK_ERROR_DATA_NOT_AVAILABLE || rc == 0);
  for (int k = 0; none && rc == 0 && k < n; k++) none = dv[static_cast<size_t>(k)] >= 1e100;
  if (none) return line + " no values";
  line += " " + std::to_string(rc);
  if (rc) return line;
  for (int k = 0; k < n; k++) {
    line += " ";
    if (type == 0) line += std::to_string(static_cast<int>(cv[static_cast<size_t>(k)]));
    else if (type == 1) line += std::to_string(iv[static_cast<size_t>(k)]);
    else if (type == 2) line += num(dv[static_cast<size_t>(k)]);
    else line += text(sv[static_cast<size_t>(k)]);
  }
  return line;
}

// Hint priorities of the variables that have a hint value: hint files
// write a priority only with its value, so a priority read from a line
// whose value did not parse is not kept.
inline std::string hintpriorities(TVKmodel *m, int n) {
  std::vector<double> val(static_cast<size_t>(n) + 1);
  std::vector<int> pri(static_cast<size_t>(n) + 1);
  int rc = TVKgetintattrarray(m, "VarHintPri", 0, n, pri.data());
  std::string line = "VarHintPri: " + std::to_string(rc);
  if (rc) return line;
  bool values = TVKgetdblattrarray(m, "VarHintVal", 0, n, val.data()) == 0;
  for (int k = 0; k < n; k++)
    line += " " + (values && val[static_cast<size_t>(k)] < 1e100 ? std::to_string(pri[static_cast<size_t>(k)]) : "-");
  return line;
}

inline Snapshot attributes(TVKmodel *m) {
  Snapshot s;
  int counts[6] = {-1, 0, 0, 0, 0, 0};
  const char *countnames[6] = {nullptr, "NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs"};
  for (int k = 1; k < 6; k++)
    if (TVKgetintattr(m, countnames[k], &counts[k])) std::abort();
  int na = TVKgetnumattributes(m);
  for (int i = 0; i < na; i++) {
    char *name = nullptr;
    int type = -1, kind = -1, settable = 0;
    if (TVKgetattrname(m, i, &name) || !name || TVKgetattrinfo(m, name, &type, &kind, &settable)) continue;
    if (!settable || kind < 0 || kind > 5) continue;
    s.push_back(std::string(name) == "VarHintPri" ? hintpriorities(m, counts[kind]) : attrline(m, name, type, counts[kind]));
  }
  std::string starts = attrline(m, "NumStart", 1, -1);
  bool listed = false;
  for (const std::string &line : s) listed = listed || line == starts;
  if (!listed) s.push_back(starts);
  const tvk::ProblemData *pd = pdata(m);
  std::string scale = "prescribed scaling: " + std::to_string(pd->savedscalemark) + " " + std::to_string(pd->savedscalelen);
  if (pd->savedscale) {
    scale += " " + num(pd->savedobjscale);
    for (int k = 0; k < pd->savedscalelen; k++) scale += " " + num(pd->savedscale[k]);
  }
  s.push_back(scale);
  return s;
}

// A basis file (and the basis section of an attribute file) pairs every
// basic column with a nonbasic row and keeps only which columns are basic
// or at their upper bound and which rows are nonbasic: a column at its
// lower bound or superbasic reads back as -3 when it is free and -1
// otherwise, a nonbasic row as -1. Whether the basis the model holds has as
// many basic columns as nonbasic rows, so that the writer can pair them
// all; -1 when the model holds no basis.
inline int pairedbasis(TVKmodel *m, std::vector<int> *vb, std::vector<int> *cb) {
  const tvk::ProblemData *pd = pdata(m);
  vb->assign(static_cast<size_t>(pd->numvars), 0);
  cb->assign(static_cast<size_t>(pd->numconstrs), 0);
  if (TVKgetintattrarray(m, "VBasis", 0, pd->numvars, vb->data()) ||
      TVKgetintattrarray(m, "CBasis", 0, pd->numconstrs, cb->data()))
    return -1;
  int basic = 0, nonbasic = 0;
  for (int v : *vb) basic += v == 0;
  for (int v : *cb) nonbasic += v < 0;
  return basic == nonbasic ? 1 : 0;
}

// The attribute file leaves out a basis the model does not hold; a basis
// file needs one.
inline bool basisleftoutorpaired(TVKmodel *m) {
  std::vector<int> vb, cb;
  return pairedbasis(m, &vb, &cb) != 0;
}
inline bool holdspairedbasis(TVKmodel *m) {
  std::vector<int> vb, cb;
  return pairedbasis(m, &vb, &cb) == 1;
}

// The attributes with VBasis and CBasis in the form a basis file keeps.
inline Snapshot basisattributes(TVKmodel *m) {
  Snapshot s = attributes(m);
  std::vector<int> vb, cb;
  if (pairedbasis(m, &vb, &cb) != 1) return s;
  const tvk::ProblemData *pd = pdata(m);
  std::string v = "VBasis as written:", c = "CBasis as written:";
  for (int j = 0; j < pd->numvars; j++) {
    int code = vb[static_cast<size_t>(j)];
    bool free = pd->lb[j] <= -1e30 && pd->ub[j] >= 1e30;
    v += " " + std::to_string(code == 0 || code == -2 ? code : free ? -3 : -1);
  }
  for (int i = 0; i < pd->numconstrs; i++) c += " " + std::to_string(cb[static_cast<size_t>(i)] < 0 ? -1 : 0);
  for (std::string &line : s)
    if (line.rfind("VBasis:", 0) == 0) line = v;
    else if (line.rfind("CBasis:", 0) == 0) line = c;
  return s;
}

// The parameters a parameter file is written with: the integer and real
// ones that are echoed.
inline Snapshot parameters(TVKmodel *m) {
  Snapshot s;
  TVKenv *env = TVKgetenv(m);
  int np = TVKgetnumparams(env);
  for (int i = 0; i < np; i++) {
    char *name = nullptr;
    int flags = 0;
    if (TVKgetparamname(env, i, &name) || !name || TVKgetparamflags(env, name, &flags)) continue;
    if (flags & 0x30) continue;  // not echoed, or secret
    int type = TVKgetparamtype(env, name);
    if (type == 1) {
      int v = 0;
      int rc = TVKgetintparam(env, name, &v);
      s.push_back(std::string(name) + ": " + std::to_string(rc) + " " + std::to_string(v));
    } else if (type == 2) {
      double v = 0;
      int rc = TVKgetdblparam(env, name, &v);
      s.push_back(std::string(name) + ": " + std::to_string(rc) + " " + num(v));
    }
  }
  return s;
}

inline std::string differences(const Snapshot &a, const Snapshot &b) {
  std::string d;
  for (size_t k = 0; k < a.size() || k < b.size(); k++) {
    const std::string &x = k < a.size() ? a[k] : "(none)", &y = k < b.size() ? b[k] : "(none)";
    if (x != y) d += "  " + x + "\n  vs " + y + "\n";
  }
  return d;
}

struct Target {
  const char *name;       // for the reports
  const char *ext;        // the input's extension
  const char *writeext;   // the type the read values are written back as, or null
  bool whole;             // values are applied only once the whole file was read
  Snapshot (*snapshot)(TVKmodel *) = attributes;
  // A further check of the model after the read with its code; the input's
  // file name for the report.
  void (*check)(TVKmodel *model, int rc, const std::string &input) = nullptr;
  // Whether the model read is written back; null for always.
  bool (*writeback)(TVKmodel *model) = nullptr;
};

inline void run(const Target &t, const uint8_t *data, size_t size) {
  std::string in = fuzzfiles::put("in", t.ext, data, size);
  TVKmodel *a = fixedmodel();
  Snapshot before = t.snapshot(a);
  int rc = TVKread(a, in.c_str());
  std::string message = TVKgetmerrormsg(a);
  if (!fuzzfiles::librarycode(rc)) fuzzfiles::fail(t.name, "the read returned " + std::to_string(rc), in);
  int urc = TVKupdatemodel(a);
  if (urc) fuzzfiles::fail(t.name, "the update after the read returned " + std::to_string(urc), in);
  if (rc && t.whole) {
    Snapshot after = t.snapshot(a);
    if (after != before)
      fuzzfiles::fail(t.name,
                      "the read failed with " + std::to_string(rc) + " (" + message +
                          ") but changed the model:\n" + differences(before, after),
                      in);
  }
  if (t.check) t.check(a, rc, in);
  if (!rc && t.writeext && (!t.writeback || t.writeback(a))) {
    Snapshot read = t.snapshot(a);
    std::string out = fuzzfiles::path("out", t.writeext);
    std::remove(out.c_str());
    int wrc = TVKwrite(a, out.c_str());
    // Nothing to write: only when the read set nothing.
    if (wrc == TVK_ERROR_DATA_NOT_AVAILABLE && read == before) wrc = -1;
    if (wrc > 0)
      fuzzfiles::fail(t.name, "the write failed with " + std::to_string(wrc) + " (" + TVKgetmerrormsg(a) + ")", in);
    if (wrc == 0) {
      TVKmodel *b = fixedmodel();
      int brc = TVKread(b, out.c_str());
      if (!brc) brc = TVKupdatemodel(b);
      if (brc)
        fuzzfiles::fail(t.name, "the written file does not read: " + std::to_string(brc) + " (" + TVKgetmerrormsg(b) + ")",
                        out);
      Snapshot back = t.snapshot(b);
      if (back != read) fuzzfiles::fail(t.name, "the values read back differ:\n" + differences(read, back), out);
      TVKfreemodel(b);
    }
  }
  TVKfreemodel(a);
}

}  // namespace fuzzdata
