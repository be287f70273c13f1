// The attribute reads of the loopback worker (commands 13 and 14).
#include "loopargs.h"

namespace loopsrv {

namespace {

bool getattr(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int id = g.i(0), type = g.i(1);
  std::string name = g.s(2);
  if (!g.why.empty()) return false;
  TVKmodel *m = modelof(job, id);
  int st = m ? 0 : 10003;
  WireArg v;
  if (type == 1) {
    int x = 0;
    if (!st) st = TVKgetintattr(m, name.c_str(), &x);
    v = argint(x);
  } else if (type == 2) {
    double x = 0;
    if (!st) st = TVKgetdblattr(m, name.c_str(), &x);
    v = argdbl(x);
  } else if (type == 3) {
    char *x = nullptr;
    if (!st) st = TVKgetstrattr(m, name.c_str(), &x);
    v = argstr(!st && x ? x : "");
  } else {
    char x = 0;
    if (!st) st = TVKgetcharattrarray(m, name.c_str(), 0, 1, &x);
    v.code = 0;
    v.count = 1;
    v.data.assign(1, static_cast<uint8_t>(x));
  }
  keeperror(job, st);
  *reply = msgof(13, {argint(st), v});
  return true;
}

bool getattrelems(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(6)) return false;
  int id = g.i(0), type = g.i(1), first = g.i(3), count = g.i(4);
  std::string name = g.s(2);
  std::vector<int32_t> list = getints(g.a[5]);
  if (!g.why.empty()) return false;
  if (!list.empty()) count = static_cast<int>(list.size());
  if (count < 0) count = 0;
  TVKmodel *m = modelof(job, id);
  int st = m ? 0 : 10003;
  const int *ind = list.empty() ? nullptr : list.data();
  const char *n = name.c_str();
  WireArg v;
  if (type == 1) {
    std::vector<int32_t> x(count);
    if (!st) st = ind ? TVKgetintattrlist(m, n, count, ind, x.data()) : TVKgetintattrarray(m, n, first, count, x.data());
    v = argints(x);
  } else if (type == 2) {
    std::vector<double> x(count);
    if (!st) st = ind ? TVKgetdblattrlist(m, n, count, ind, x.data()) : TVKgetdblattrarray(m, n, first, count, x.data());
    v = argdbls(x);
  } else if (type == 3) {
    std::vector<char *> x(count, nullptr);
    if (!st) st = ind ? TVKgetstrattrlist(m, n, count, ind, x.data()) : TVKgetstrattrarray(m, n, first, count, x.data());
    std::vector<std::string> names;
    for (char *p : x) names.push_back(!st && p ? p : "");
    v = argchars(packnames(names));
  } else {
    std::vector<char> x(count);
    if (!st) st = ind ? TVKgetcharattrlist(m, n, count, ind, x.data()) : TVKgetcharattrarray(m, n, first, count, x.data());
    v = argchars(x);
  }
  keeperror(job, st);
  *reply = msgof(14, {argint(st), v});
  return true;
}

}  // namespace

bool runattrcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why) {
  Args g{call.args, call.cmd, {}};
  *served = true;
  *hasreply = true;
  bool ok = true;
  switch (call.cmd) {
    case 13:
      ok = getattr(job, g, reply);
      break;
    case 14:
      ok = getattrelems(job, g, reply);
      break;
    default:
      *served = false;
      return true;
  }
  if (!g.why.empty()) *why = g.why;
  return ok && g.why.empty();
}

}  // namespace loopsrv
