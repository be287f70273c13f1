/* Reads a model file, sets parameters, optimizes and writes a result file.
 *
 *   transport_file [MODELFILE [RESULTFILE]]
 *
 * With no argument it first writes its own model, transport.lp, into the
 * current folder: two mills ship flour to three bakeries at the least cost.
 *
 *   cost per tonne   bakery1  bakery2  bakery3   supply
 *   mill1               2        4        5        20
 *   mill2               3        1        7        35
 *   demand             10       25       15
 *
 * Worked by hand: bakery2 takes its 25 t from mill2 (cost 1). mill1's 20 t
 * go where they save most against mill2: bakery3 (5 instead of 7) takes 15
 * and bakery1 (2 instead of 3) the other 5; mill2 sends bakery1 the
 * remaining 5. Cost 25*1 + 15*5 + 5*2 + 5*3 = 125. The duals u (mills) and
 * v (bakeries) with u1 + v1 = 2, u1 + v3 = 5, u2 + v1 = 3, u2 + v2 = 1 and
 * u2 = 0 (mill2 has 5 t to spare) give u1 = -1, v = (3, 1, 6); the unused
 * routes then cost more than they save (mill1-bakery2: 4 > -1 + 1,
 * mill2-bakery3: 7 > 0 + 6), so the plan is the only optimum.
 *
 * The result file (transport.sol unless named) lists each column's value;
 * the program reads it back and checks the shipments in it. Given a model
 * file of its own, it solves that and writes the result file without checks.
 * Exits 0 on success, 1 when a call fails or the answer is wrong.
 */
#include <stdio.h>
#include <string.h>

#include "torvek_c.h"

static const char *const model_text =
    "\\ Flour from two mills to three bakeries at the least cost\n"
    "Minimize\n"
    " cost: 2 m1_b1 + 4 m1_b2 + 5 m1_b3 + 3 m2_b1 + 1 m2_b2 + 7 m2_b3\n"
    "Subject To\n"
    " mill1: m1_b1 + m1_b2 + m1_b3 <= 20\n"
    " mill2: m2_b1 + m2_b2 + m2_b3 <= 35\n"
    " bakery1: m1_b1 + m2_b1 >= 10\n"
    " bakery2: m1_b2 + m2_b2 >= 25\n"
    " bakery3: m1_b3 + m2_b3 >= 15\n"
    "End\n";

#define NROUTES 6
static const char *routes[NROUTES] = {"m1_b1", "m1_b2", "m1_b3", "m2_b1", "m2_b2", "m2_b3"};
static const double shipped[NROUTES] = {5, 0, 15, 5, 25, 0};

static double absval(double v) { return v < 0 ? -v : v; }

static int writemodel(const char *path) {
  FILE *f = fopen(path, "w");
  if (!f || fputs(model_text, f) == EOF) {
    fprintf(stderr, "transport_file: cannot write %s\n", path);
    if (f) fclose(f);
    return 1;
  }
  return fclose(f) != 0;
}

static int failed(TVKenv *env, const char *call, int error) {
  fprintf(stderr, "transport_file: %s failed with error %d: %s\n", call, error, TVKgeterrormsg(env));
  return error;
}

/* The parameters: quiet, the dual simplex, and a time limit of 10 seconds. */
static int setparams(TVKenv *env) {
  int error = TVKsetintparam(env, "OutputFlag", 0);
  if (!error) error = TVKsetintparam(env, "Method", 1);
  /* TVKsetparam takes any parameter by name with its value as text. */
  if (!error) error = TVKsetparam(env, "TimeLimit", "10");
  return error;
}

/* Checks the solved model's objective and each route, by name. */
static int checkmodel(TVKmodel *model) {
  double objval = 0, x = 0;
  int i, j = -1, wrong = 0;
  if (TVKgetdblattr(model, "ObjVal", &objval) || absval(objval - 125) > 1e-6) {
    fprintf(stderr, "transport_file: cost %g, expected 125\n", objval);
    wrong = 1;
  }
  for (i = 0; i < NROUTES; i++) {
    if (TVKgetvarbyname(model, routes[i], &j) || j < 0 || TVKgetdblattrelement(model, "X", j, &x) ||
        absval(x - shipped[i]) > 1e-6) {
      fprintf(stderr, "transport_file: %s ships %g, expected %g\n", routes[i], x, shipped[i]);
      wrong = 1;
    }
  }
  return wrong;
}

/* Reads the "name value" lines of the result file back and checks each route. */
static int checkresult(const char *path) {
  char line[256], name[128];
  double value, found[NROUTES] = {0};
  int seen[NROUTES] = {0}, i, wrong = 0;
  FILE *f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "transport_file: cannot read %s\n", path);
    return 1;
  }
  while (fgets(line, sizeof line, f)) {
    if (line[0] == '#' || sscanf(line, "%127s %lf", name, &value) != 2) continue;
    for (i = 0; i < NROUTES; i++)
      if (strcmp(name, routes[i]) == 0) {
        found[i] = value;
        seen[i] = 1;
      }
  }
  fclose(f);
  for (i = 0; i < NROUTES; i++)
    if (!seen[i] || absval(found[i] - shipped[i]) > 1e-6) {
      fprintf(stderr, "transport_file: %s has no line \"%s %g\"\n", path, routes[i], shipped[i]);
      wrong = 1;
    }
  return wrong;
}

int main(int argc, char **argv) {
  const char *modelfile = argc > 1 ? argv[1] : "transport.lp";
  const char *resultfile = argc > 2 ? argv[2] : "transport.sol";
  int own = argc <= 1, error, status = 0;
  TVKenv *env = NULL;
  TVKmodel *model = NULL;

  if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
    fprintf(stderr, "Usage: transport_file [MODELFILE [RESULTFILE]]\n");
    return 1;
  }
  if (own && writemodel(modelfile)) return 1;
  error = TVKemptyenv(&env);
  if (error) {
    fprintf(stderr, "transport_file: TVKemptyenv failed with error %d\n", error);
    return 1;
  }
  /* Set before the model is read, the parameters hold for the model too. */
  error = setparams(env);
  if (error) failed(env, "setting the parameters", error);
  if (!error) {
    error = TVKstartenv(env);
    if (error) failed(env, "TVKstartenv", error);
  }
  if (!error) {
    /* The format comes from the file name: .lp, .mps, compressed or not. */
    error = TVKreadmodel(env, modelfile, &model);
    if (error) failed(env, modelfile, error);
  }
  if (!error) {
    error = TVKoptimize(model);
    if (error) failed(env, "TVKoptimize", error);
  }
  if (!error) error = TVKgetintattr(model, "Status", &status);
  if (!error && status == TVK_OPTIMAL) {
    /* The kind of result file comes from its name too: .sol holds the values. */
    error = TVKwrite(model, resultfile);
    if (error) failed(env, resultfile, error);
  } else if (!error) {
    fprintf(stderr, "transport_file: %s solved with status %d, not optimal\n", modelfile, status);
    error = 1;
  }
  if (!error) printf("%s: optimal, result in %s\n", modelfile, resultfile);
  if (!error && own) error = checkmodel(model) | checkresult(resultfile);
  TVKfreemodel(model);
  TVKfreeenv(env);
  if (error) return 1;
  if (own) printf("transport_file: the shipments are the ones worked out by hand\n");
  return 0;
}
