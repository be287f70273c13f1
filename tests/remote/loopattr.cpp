// The attribute reads of the loopback worker (commands 13, 14, 32 and 73).
// Every request logs the attribute names it carried, so that tests can see
// how many attributes travelled in one exchange.
#include "env/attributes.h"
#include "loopargs.h"

namespace loopsrv {

namespace {

// One model-level value of the given value type.
WireArg readscalar(TVKmodel *m, const std::string &name, int type, int *st) {
  // An error already in *st skips the read, so m may be null here. The value then keeps its zero
  // or empty start, and the reply still has a value of the requested type.
  WireArg v;
  if (type == 1) {
    int x = 0;
    if (!*st) *st = TVKgetintattr(m, name.c_str(), &x);
    v = argint(x);
  } else if (type == 2) {
    double x = 0;
    if (!*st) *st = TVKgetdblattr(m, name.c_str(), &x);
    v = argdbl(x);
  } else if (type == 3) {
    char *x = nullptr;
    if (!*st) *st = TVKgetstrattr(m, name.c_str(), &x);
    // The pointer is looked at only after a successful read; a failed read or a null string goes
    // out as empty text.
    v = argstr(!*st && x ? x : "");
  } else {
    // Any type other than 1, 2 and 3 is read as one character: the array call fetches a single
    // element from index 0, and the argument is put together by hand with code 0.
    char x = 0;
    if (!*st) *st = TVKgetcharattrarray(m, name.c_str(), 0, 1, &x);
    v.code = 0;
    v.count = 1;
    v.data.assign(1, static_cast<uint8_t>(x));
  }
  return v;
}

// Elements of an attribute: a range from first, or the listed ones.
WireArg readelems(TVKmodel *m, const std::string &name, int type, int first, int count,
                  const std::vector<int32_t> &list, int *st) {
  // A non-empty list selects the list calls, and first is then ignored. The caller must pass a
  // count equal to the list's length, because count also sizes the buffers.
  const int *ind = list.empty() ? nullptr : list.data();
  const char *n = name.c_str();
  if (type == 1) {
    // The buffer starts at zero, so a failed read of three elements still answers three zeros next
    // to the error status.
    std::vector<int32_t> x(count);
    if (!*st) *st = ind ? TVKgetintattrlist(m, n, count, ind, x.data()) : TVKgetintattrarray(m, n, first, count, x.data());
    return argints(x);
  }
  if (type == 2) {
    std::vector<double> x(count);
    if (!*st) *st = ind ? TVKgetdblattrlist(m, n, count, ind, x.data()) : TVKgetdblattrarray(m, n, first, count, x.data());
    return argdbls(x);
  }
  if (type == 3) {
    std::vector<char *> x(count, nullptr);
    if (!*st) *st = ind ? TVKgetstrattrlist(m, n, count, ind, x.data()) : TVKgetstrattrarray(m, n, first, count, x.data());
    std::vector<std::string> names;
    for (char *p : x) names.push_back(!*st && p ? p : "");
    return argchars(packnames(names));
  }
  std::vector<char> x(count);
  if (!*st) *st = ind ? TVKgetcharattrlist(m, n, count, ind, x.data()) : TVKgetcharattrarray(m, n, first, count, x.data());
  return argchars(x);
}

// Elements of an element kind in the worker's model.
int kindcount(TVKmodel *m, int kind) {
  // Slot 0 is a filler that lets the kind index the table directly: kind 1 gives NumVars, kind 5
  // gives NumGenConstrs.
  static const char *const counts[] = {"", "NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs"};
  return kind >= 1 && kind <= 5 ? intattr(m, counts[kind]) : 0;
}

bool getattr(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(3)) return false;
  int id = g.i(0), type = g.i(1);
  std::string name = g.s(2);
  if (!g.why.empty()) return false;
  // Logged before the model lookup, so a request for a missing model is counted too.
  job->attrrequests.push_back({name});
  TVKmodel *m = modelof(job, id);
  // A missing model is an answer with status 10003, not a failed call; false is kept for malformed
  // arguments.
  int st = m ? 0 : 10003;
  WireArg v = readscalar(m, name, type, &st);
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
  job->attrrequests.push_back({name});
  // The list overrules the count sent: four listed indices with a count of 9 read four elements.
  if (!list.empty()) count = static_cast<int>(list.size());
  // The count becomes a vector size, where a negative number would turn into a huge one.
  if (count < 0) count = 0;
  TVKmodel *m = modelof(job, id);
  int st = m ? 0 : 10003;
  WireArg v = readelems(m, name, type, first, count, list, &st);
  keeperror(job, st);
  *reply = msgof(14, {argint(st), v});
  return true;
}

// This reply carries no status, so a missing model looks the same as an unavailable attribute:
// both answer 0.
bool isattravailable(Job *job, Args &g, WireMsg *reply) {
  if (!g.need(2)) return false;
  int id = g.i(0);
  std::string name = g.s(1);
  if (!g.why.empty()) return false;
  job->attrrequests.push_back({name});
  TVKmodel *m = modelof(job, id);
  *reply = msgof(32, {argint(m ? TVKisattravailable(m, name.c_str()) : 0)});
  return true;
}

// One-way: each attribute, named by its row of the attribute table, answers
// with a reply of its own (status, whole value) in list order.
bool prefetchattrs(Job *job, Args &g) {
  if (!g.need(3)) return false;
  int id = g.i(0), count = g.i(1);
  std::vector<int32_t> rows = getints(g.a[2]);
  if (!g.why.empty()) return false;
  // The sign is tested first because the cast would wrap a negative count. A count of 3 with two
  // rows is refused before anything is queued.
  if (count < 0 || rows.size() != static_cast<size_t>(count)) {
    g.bad(2, "a list of as many attribute numbers as the count says");
    return false;
  }
  TVKmodel *m = modelof(job, id);
  std::vector<std::string> names;
  for (int32_t row : rows) {
    bool known = row >= 0 && row < tvk::attrinitrows;
    std::string name = known ? tvk::attrinit[row].name : "";
    names.push_back(name);
    // A missing model outranks an unknown row. An unknown row is handled as a model-level integer,
    // so it answers 10004 with the value 0.
    int st = !m ? 10003 : known ? 0 : 10004;
    int type = known ? tvk::attrinit[row].type : 1, kind = known ? tvk::attrinit[row].kind : 0;
    WireArg v = kind == 0 ? readscalar(m, name, type, &st) : readelems(m, name, type, 0, kindcount(m, kind), {}, &st);
    keeperror(job, st);
    job->pending.push_back(msgof(73, {argint(st), v}));
  }
  // The whole list is logged as one entry, since it travelled in one exchange; the single reads
  // log an entry each.
  job->attrrequests.push_back(names);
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
    case 32:
      ok = isattravailable(job, g, reply);
      break;
    case 73:
      // The replies are queued here already, one per attribute.
      *hasreply = false;
      ok = prefetchattrs(job, g);
      break;
    // Another command is no error: true comes back with *served false, and *why stays untouched.
    default:
      *served = false;
      return true;
  }
  if (!g.why.empty()) *why = g.why;
  return ok && g.why.empty();
}

}  // namespace loopsrv
