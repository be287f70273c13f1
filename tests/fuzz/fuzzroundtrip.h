// The round trips the model-format fuzz targets share: the input read
// through the read entry, a model written in a format and read back, and
// the comparison of the two models. LP and MPS files carry every number
// exactly, so those models are compared element by element
// (tests/io/samemodel.h); OPB files write numbers in a short form that may
// be off by 1e-10, write a row of sense '<=' as its negation with '>=',
// and put the columns in the order in which they first appear in the file,
// so an OPB model read back is compared with a tolerance and with its
// columns matched by name. A failed write, a failed reading of the written
// file or any difference prints what differs with the written file and
// stops the run (tests/fuzz/fuzzfiles.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../io/samemodel.h"
#include "fuzzenv.h"
#include "fuzzfiles.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace fuzzrt {

inline const tvk::ProblemData *pdata(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m)->pdata; }

// The model of the input, read through the read entry under the format's
// extension; null when the reader refused the file.
inline TVKmodel *readinput(const char *ext, const uint8_t *data, size_t size) {
  std::string name = fuzzfiles::put("in", ext, data, size);
  TVKmodel *model = nullptr;
  int rc = TVKreadmodel(fuzzenv(), name.c_str(), &model);
  if (!fuzzfiles::librarycode(rc)) fuzzfiles::fail(ext, "the read returned " + std::to_string(rc));
  if ((rc == 0) != (model != nullptr)) fuzzfiles::fail(ext, "the read returned " + std::to_string(rc) + " with a model");
  return model;
}

inline std::string lines(const std::vector<std::string> &diffs) {
  std::string all;
  for (const std::string &d : diffs) all += d + "\n";
  return all;
}

// Writes model a as out.<ext> and reads that file back. The model read
// back is returned; *file names the written file.
inline TVKmodel *writeread(const char *from, TVKmodel *a, const char *ext, std::string *file) {
  *file = fuzzfiles::path("out", ext);
  std::remove(file->c_str());
  std::string what = std::string(from) + " to " + ext;
  if (int rc = TVKwrite(a, file->c_str()))
    fuzzfiles::fail(what.c_str(), "the write failed: " + std::to_string(rc) + " " + TVKgeterrormsg(TVKgetenv(a)), *file);
  TVKmodel *b = nullptr;
  if (TVKreadmodel(fuzzenv(), file->c_str(), &b))
    fuzzfiles::fail(what.c_str(), std::string("the written file does not read: ") + TVKgeterrormsg(fuzzenv()), *file);
  return b;
}

// A written as LP or MPS and read back must be the same model, with its
// names when asked and its fingerprint when the format keeps the order of
// the entries in a column. The model read back is returned.
inline TVKmodel *exactroundtrip(const char *from, TVKmodel *a, const char *ext, bool names, bool fingerprint) {
  std::string file;
  TVKmodel *b = writeread(from, a, ext, &file);
  std::vector<std::string> diffs = tvktest::modeldifferences(a, b, names, fingerprint);
  if (!diffs.empty()) {
    std::string what = std::string(from) + " to " + ext;
    fuzzfiles::fail(what.c_str(), std::string(names ? "the model read back differs\n" : "the model read back differs (names aside)\n") +
                                      lines(diffs),
                    file);
  }
  return b;
}

// ---------------------------------------------------------------------------
// OPB.

// Whether the OPB format holds the model: binary columns, linear rows, a
// linear objective without constant (the writer's constant term reads back
// as a column of its own), no lazy rows and nothing else the writer leaves
// out (further objectives, scenarios) or refuses.
inline bool opbholds(TVKmodel *m) {
  const tvk::ProblemData *pd = pdata(m);
  const tvk::Model *model = reinterpret_cast<tvk::Model *>(m);
  if (pd->numsos || pd->numqconstrs || pd->numcones || pd->numbilinear || pd->numgenconstrs || pd->numnlconstrs ||
      pd->numpwl || pd->numqnz || pd->numobj > 1 || pd->numscen > 0 || pd->objcon != 0)
    return false;
  for (int j = 0; j < pd->numvars; j++)
    if (!pd->vtype || pd->vtype[j] != 'B') return false;
  for (int i = 0; model->lazy && i < pd->numconstrs; i++)
    if (model->lazy[i]) return false;
  return true;
}

// Equal within what the OPB writer's number text keeps: 1e-10 absolute,
// about 1e-15 relative.
inline bool near(double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  return std::fabs(a - b) <= 2e-10 + 4e-15 * (1.0 + std::fabs(a) + std::fabs(b));
}

inline std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The name the OPB writer gives column j of a: its own when every column
// name is x followed by digits, else x and the index plus one.
inline std::vector<std::string> opbnames(TVKmodel *a) {
  const tvk::ProblemData *pd = pdata(a);
  auto xname = [](const char *s) {
    if (!s || s[0] != 'x' || !s[1]) return false;
    for (const char *p = s + 1; *p; p++)
      if (*p < '0' || *p > '9') return false;
    return true;
  };
  bool own = pd->varnames != nullptr;
  for (int j = 0; own && j < pd->numvars; j++) own = xname(pd->varnames[j]);
  std::vector<std::string> names;
  for (int j = 0; j < pd->numvars; j++) names.push_back(own ? pd->varnames[j] : "x" + std::to_string(j + 1));
  return names;
}

// Row i of the column-wise matrix by column, its columns mapped through
// map (identity when empty).
inline std::map<int, double> maprow(const tvk::ProblemData *pd, int i, const std::vector<int> &map) {
  std::map<int, double> t = tvktest::samemodeldetail::matrixrow(pd, i);
  if (map.empty()) return t;
  std::map<int, double> m;
  for (const auto &[j, v] : t) m[map[static_cast<size_t>(j)]] = v;
  return m;
}

// The differences between model a and the model b read back from a's OPB
// file. A stored '<' row and a stored '>' row with the same coefficients
// are the same inequality (the '>' row is held negated).
inline std::vector<std::string> opbdifferences(TVKmodel *a, TVKmodel *b) {
  const tvk::ProblemData *pa = pdata(a), *pb = pdata(b);
  std::vector<std::string> d;
  // Every column is a free binary in the format: the writer holds a column
  // whose lower bound is above 0 by a row "x >= 1" and one whose upper
  // bound is below 1 by "-x >= 0", after the model's rows, in column order.
  struct Fixing {
    int col;
    bool one;
  };
  std::vector<Fixing> fixings;
  for (int j = 0; j < pa->numvars; j++) {
    if (pa->lb[j] > 0.0) fixings.push_back({j, true});
    if (pa->ub[j] < 1.0) fixings.push_back({j, false});
  }
  if (pa->numvars != pb->numvars || pa->numconstrs + static_cast<int>(fixings.size()) != pb->numconstrs) {
    d.push_back("counts: " + std::to_string(pa->numvars) + " columns, " + std::to_string(pa->numconstrs) + " rows vs " +
                std::to_string(pb->numvars) + ", " + std::to_string(pb->numconstrs));
    return d;
  }
  int n = pa->numvars, m = pa->numconstrs;
  std::vector<std::string> written = opbnames(a);
  std::map<std::string, int> index;
  for (int j = 0; j < n; j++) index[written[static_cast<size_t>(j)]] = j;
  std::vector<int> bcol(static_cast<size_t>(n), -1);  // column of a for each column of b
  for (int k = 0; k < n; k++) {
    const char *name = pb->varnames ? pb->varnames[k] : nullptr;
    auto it = name ? index.find(name) : index.end();
    if (it == index.end()) {
      d.push_back("column " + std::to_string(k) + " read back as " + (name ? name : "(no name)") + ", not written");
      return d;
    }
    bcol[static_cast<size_t>(k)] = it->second;
  }
  if (!near(pa->objcon, pb->objcon)) d.push_back("objcon: " + num(pa->objcon) + " vs " + num(pb->objcon));
  for (int k = 0; k < n; k++) {
    int j = bcol[static_cast<size_t>(k)];
    std::string col = "column " + std::to_string(j) + " (" + written[static_cast<size_t>(j)] + "): ";
    char ta = pa->vtype ? pa->vtype[j] : 'C', tb = pb->vtype ? pb->vtype[k] : 'C';
    if (ta != tb) d.push_back(col + "type " + ta + " vs " + tb);
    // The column reads back as a free binary; its fixing row (below) holds it.
    if (!near(pb->lb[k], 0.0)) d.push_back(col + "lb read back as " + num(pb->lb[k]));
    if (!near(pb->ub[k], 1.0)) d.push_back(col + "ub read back as " + num(pb->ub[k]));
    if (!near(pa->obj[j], pb->obj[k])) d.push_back(col + "obj " + num(pa->obj[j]) + " vs " + num(pb->obj[k]));
  }
  for (int i = 0; i < m; i++) {
    std::string row = "row " + std::to_string(i) + ": ";
    auto kind = [](char s) { return s == '=' ? '=' : '<'; };
    if (kind(pa->sense[i]) != kind(pb->sense[i]))
      d.push_back(row + "sense " + pa->sense[i] + " vs " + pb->sense[i]);
    if (!near(pa->rhs[i], pb->rhs[i])) d.push_back(row + "rhs " + num(pa->rhs[i]) + " vs " + num(pb->rhs[i]));
    std::map<int, double> ra = maprow(pa, i, {}), rb = maprow(pb, i, bcol);
    for (const auto &[j, v] : rb) ra.try_emplace(j, 0.0);
    for (const auto &[j, v] : ra) {
      auto it = rb.find(j);
      double w = it == rb.end() ? 0.0 : it->second;
      if (!near(v, w)) d.push_back(row + "column " + std::to_string(j) + " " + num(v) + " vs " + num(w));
    }
  }
  for (size_t f = 0; f < fixings.size(); f++) {
    int i = m + static_cast<int>(f), j = fixings[f].col;
    std::string row = "fixing row " + std::to_string(i) + " of column " + std::to_string(j) + ": ";
    std::map<int, double> rb = maprow(pb, i, bcol);
    // A '>' row is stored negated: "x >= 1" as -x and -1, "-x >= 0" as x and 0.
    double want = fixings[f].one ? 1.0 : -1.0, rhs = fixings[f].one ? 1.0 : 0.0;
    bool ok = pb->sense[i] == '>' && rb.size() == 1 && rb.count(j) && near(-rb[j], want) && near(-pb->rhs[i], rhs);
    if (!ok) d.push_back(row + "not the row that holds it at " + (fixings[f].one ? "1" : "0"));
  }
  return d;
}

// A written as OPB and read back must be the same model (see above); the
// model read back is returned.
inline TVKmodel *opbroundtrip(const char *from, TVKmodel *a) {
  std::string file;
  TVKmodel *b = writeread(from, a, "opb", &file);
  std::vector<std::string> diffs = opbdifferences(a, b);
  if (!diffs.empty()) {
    std::string what = std::string(from) + " to opb";
    fuzzfiles::fail(what.c_str(), "the model read back differs\n" + lines(diffs), file);
  }
  return b;
}

}  // namespace fuzzrt
