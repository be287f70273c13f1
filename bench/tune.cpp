// Tuning gains: tunes one model or a group of models with one thread and
// then measures every result set again in deterministic work units over
// the seeds 0, 1 and 2, so that the gain does not rest on the wall-clock
// times the tuner itself compared.
//
//   bench_tune TIMELIMIT TRIALS MODEL [MODEL ...]
//
// TRIALS 0 keeps the tuner's own choice. The tuning log goes to
// bench_tune.log in the current directory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

struct Measure {
  double work = 0;
  double seconds = 0;
};

// Mean work and wall time of the model under the parameter file's settings.
Measure measure(TVKmodel *model, const std::string &params) {
  TVKenv *env = TVKgetenv(model);
  TVKresetparams(env);
  TVKsetintparam(env, "OutputFlag", 0);
  TVKreadparams(env, params.c_str());
  TVKsetintparam(env, "OutputFlag", 0);
  TVKsetintparam(env, "Threads", 1);
  Measure m;
  for (int seed = 0; seed < 3; seed++) {
    TVKsetintparam(env, "Seed", seed);
    TVKreset(model, 0);
    TVKoptimize(model);
    double w = 0, t = 0;
    TVKgetdblattr(model, "Work", &w);
    TVKgetdblattr(model, "Runtime", &t);
    m.work += w / 3;
    m.seconds += t / 3;
  }
  return m;
}

int nondefaults(const std::string &params) {
  FILE *f = std::fopen(params.c_str(), "r");
  if (!f) return -1;
  int n = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f))
    if (line[0] != '#' && line[0] != '\n' && std::string(line).rfind("Threads", 0) != 0) n++;
  std::fclose(f);
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TIMELIMIT TRIALS MODEL [MODEL ...]\n", argv[0]);
    return 2;
  }
  double limit = std::atof(argv[1]);
  int trials = std::atoi(argv[2]);
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "Threads", 1) || TVKsetstrparam(env, "LogFile", "bench_tune.log") ||
      TVKsetintparam(env, "LogToConsole", 0) || TVKstartenv(env))
    return 1;
  TVKsetdblparam(env, "TuneTimeLimit", limit);
  if (trials > 0) TVKsetintparam(env, "TuneTrials", trials);
  std::vector<TVKmodel *> models;
  for (int i = 3; i < argc; i++) {
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, argv[i], &m)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    models.push_back(m);
  }
  int rc = TVKtunemodels(env, static_cast<int>(models.size()), models.data());
  if (rc) {
    std::fprintf(stderr, "tuning failed: %d %s\n", rc, TVKgeterrormsg(env));
    return 1;
  }
  int count = 0;
  TVKgetintattr(models[0], "TuneResultCount", &count);
  std::printf("Tuning %zu model(s) for %.0f s: %d result(s), work units as the mean over seeds 0-2\n\n",
              models.size(), limit, count);
  std::printf("%-36s %6s %9s %9s %7s\n", "model", "result", "non-def", "work", "ratio");
  for (size_t j = 0; j < models.size(); j++) {
    std::vector<std::string> files;
    for (int r = 0; r < count; r++) {
      files.push_back("bench_tune_" + std::to_string(j) + "_" + std::to_string(r) + ".prm");
      TVKwritetuneparamset(models[j], files.back().c_str(), r);
    }
    char *name = nullptr;
    TVKgetstrattr(models[j], "ModelName", &name);
    std::string label = name ? name : argv[3 + j];
    double base = 0;
    for (int r = 0; r < count; r++) {
      Measure m = measure(models[j], files[r]);
      if (r == 0) base = m.work;
      std::printf("%-36s %6d %9d %9.3f %7.2f\n", label.c_str(), r, nondefaults(files[r]), m.work,
                  base > 0 ? m.work / base : 0.0);
      std::remove(files[r].c_str());
    }
  }
  for (TVKmodel *m : models) TVKfreemodel(m);
  TVKfreeenv(env);
  return 0;
}
