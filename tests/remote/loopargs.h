// What the loopback worker's call groups share: typed access to a call's
// arguments, the reply builder and the lookups of the job's models.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "framecodec.h"
#include "loopworker.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace loopsrv {

// Typed access to the arguments of one call; the first misfit is kept.
struct Args {
  const std::vector<WireArg> &a;
  int cmd;
  std::string why;

  bool need(size_t n) {
    if (a.size() < n && why.empty())
      why = "command " + std::to_string(cmd) + " needs " + std::to_string(n) + " arguments, got " +
            std::to_string(a.size());
    return why.empty();
  }
  void bad(size_t k, const char *what) {
    if (why.empty()) why = "argument " + std::to_string(k) + " of command " + std::to_string(cmd) + " is not " + what;
  }
  int32_t i(size_t k) {
    int32_t v = 0;
    if (k < a.size() && !getint(a[k], &v)) bad(k, "an int");
    return v;
  }
  double d(size_t k) {
    double v = 0;
    if (k < a.size() && !getdbl(a[k], &v)) bad(k, "a double");
    return v;
  }
  std::string s(size_t k) {
    std::string v;
    if (k < a.size() && !getstr(a[k], &v)) bad(k, "a string");
    return v;
  }
  // An array argument of n elements, or an empty one (no data).
  template <typename T>
  std::vector<T> arr(size_t k, int32_t code, uint64_t n) {
    std::vector<T> v;
    if (k >= a.size()) return v;
    const WireArg &w = a[k];
    bool codeok = w.code == code || (code == 10 && w.code == 11);
    if (!codeok || (w.count != 0 && w.count != n) || w.data.size() != w.count * sizeof(T)) {
      bad(k, ("an array of " + std::to_string(n) + " elements of code " + std::to_string(code)).c_str());
      return v;
    }
    v.resize(w.count);
    if (w.count) std::memcpy(v.data(), w.data.data(), w.data.size());
    return v;
  }
};

template <typename T>
inline const T *ptr(const std::vector<T> &v) { return v.empty() ? nullptr : v.data(); }

inline WireMsg msgof(int cmd, std::vector<WireArg> args) {
  WireMsg m;
  m.cmd = cmd;
  m.args = std::move(args);
  return m;
}

inline void keeperror(Job *job, int status) {
  if (status && job->env) job->lasterror = TVKgeterrormsg(job->env);
}

inline TVKmodel *modelof(Job *job, int id) {
  auto it = job->models.find(id);
  return it == job->models.end() ? nullptr : it->second;
}

// The environment the client names by id: the job's, or one of job->envs.
inline TVKenv *envof(Job *job, int id) {
  if (job->env && id == job->envid) return job->env;
  auto it = job->envs.find(id);
  return it == job->envs.end() ? nullptr : it->second;
}

// Forgets the ids of the given environments (their owner freed them).
template <class Pred>
inline void forgetenvs(Job *job, Pred gone) {
  for (auto it = job->envs.begin(); it != job->envs.end();) it = gone(it->second) ? job->envs.erase(it) : ++it;
}

inline int intattr(TVKmodel *m, const char *name) {
  int v = 0;
  return TVKgetintattr(m, name, &v) ? 0 : v;
}

// The objective count a worker reports: that of the model's data, 0 for a
// model of one objective (the NumObj attribute answers 1 for it).
inline int objectivecount(TVKmodel *m) { return reinterpret_cast<tvk::Model *>(m)->pdata->numobj; }

// The model counts that end a model update.
inline std::vector<WireArg> modelcounts(TVKmodel *m, int status) {
  int numobj = objectivecount(m);
  int counts[18] = {intattr(m, "NumConstrs"), intattr(m, "NumVars"), intattr(m, "ModelSense"),
                    intattr(m, "NumSOS"), intattr(m, "NumQConstrs"), 0, intattr(m, "NumGenConstrs"), 0,
                    numobj, 0, numobj, intattr(m, "NumScenarios"), intattr(m, "NumStart"), 0,
                    intattr(m, "NumIntVars"), intattr(m, "NumBinVars"), intattr(m, "NumQNZs"), 0};
  std::vector<WireArg> out{argint(status)};
  for (int c : counts) out.push_back(argint(c));
  return out;
}

}  // namespace loopsrv
