/* torvek_cl: the command-line host. Sets the parameters given as
   Name=value, reads a model file (any format and compression the library
   reads), optimizes it and lets the library's log show the run; ResultFile
   names a result file to write. Exit status 0 when the optimization ran,
   whatever the model's status; 1 with a one-line message on stderr when an
   argument, a parameter, the file, the solve or the result file fails. */
#include <stdio.h>
#include <string.h>

#include "torvek_c.h"

/* The environment kind of the command-line tool. */
#define CLIENT_COMMAND_LINE 6
/* Room for a string parameter's value. */
#define PARAM_TEXT 512

static const char *const usage = "Usage: torvek_cl [--help] [--version] [Param=value ...] MODELFILE\n";

static void printusage(FILE *out) {
  fputs(usage, out);
  if (out == stdout) {
    fputs("Sets each parameter, reads MODELFILE, optimizes it and logs the run.\n", out);
    fputs("ResultFile=name writes a result file (by its extension) after the solve.\n", out);
  }
}

/* One line on stderr: newlines in the library's text become blanks. */
static void failure(const char *what, int code, const char *text) {
  char line[1024];
  snprintf(line, sizeof line, "%s", text && text[0] ? text : "unknown error");
  for (char *p = line; *p; p++)
    if (*p == '\n' || *p == '\r') *p = ' ';
  size_t n = strlen(line);
  while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
  if (code)
    fprintf(stderr, "torvek_cl: %s: error %d: %s\n", what, code, line);
  else
    fprintf(stderr, "torvek_cl: %s: %s\n", what, line);
}

static int setparams(TVKenv *env, int count, char **args) {
  for (int i = 0; i < count; i++) {
    char name[512];
    const char *eq = strchr(args[i], '=');
    size_t len = (size_t)(eq - args[i]);
    if (len == 0 || len >= sizeof name) {
      failure("invalid parameter setting", 0, args[i]);
      return 1;
    }
    memcpy(name, args[i], len);
    name[len] = '\0';
    int rc = TVKsetparam(env, name, eq + 1);
    if (rc) {
      failure(args[i], rc, TVKgeterrormsg(env));
      return 1;
    }
  }
  return 0;
}

/* Whether a failed TVKoptimize failed on the result file. The library
   writes ResultFile only after a solve that returned no error, and such a
   solve leaves the model with its final status; a solve that failed leaves
   none (the model stays loaded). */
static int resultfilefailed(TVKmodel *model, char *result) {
  result[0] = '\0';
  if (TVKgetstrparam(TVKgetenv(model), "ResultFile", result) || !result[0]) return 0;
  int status = 0;
  if (TVKgetintattr(model, "Status", &status)) return 0;
  return status != TVK_LOADED && status != TVK_INPROGRESS;
}

static int solve(TVKenv *env, const char *file) {
  TVKmodel *model = NULL;
  int rc = TVKreadmodel(env, file, &model);
  if (rc) {
    failure(file, rc, TVKgeterrormsg(env));
    return 1;
  }
  rc = TVKoptimize(model);
  if (rc) {
    /* Taken first: the queries below may replace the text. */
    char text[1024], result[PARAM_TEXT], what[PARAM_TEXT + 64];
    const char *msg = TVKgetmerrormsg(model);
    snprintf(text, sizeof text, "%s", msg ? msg : "");
    if (resultfilefailed(model, result)) {
      snprintf(what, sizeof what, "result file '%s' could not be written", result);
      failure(what, rc, text);
    } else {
      failure("optimization failed", rc, text);
    }
  }
  TVKfreemodel(model);
  return rc ? 1 : 0;
}

int main(int argc, char **argv) {
  int first = 1;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printusage(stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      int major = 0, minor = 0, technical = 0;
      TVKversion(&major, &minor, &technical);
      printf("Torvek Optimizer version %d.%d.%d build %s (%s)\n", major, minor, technical, TVKgitrevision(),
             TVKplatform());
      return 0;
    }
  }
  if (argc < 2) {
    printusage(stderr);
    return 1;
  }
  const char *file = argv[argc - 1];
  for (int i = first; i < argc - 1; i++) {
    if (!strchr(argv[i], '=')) {
      failure("expected Param=value", 0, argv[i]);
      printusage(stderr);
      return 1;
    }
  }
  if (strchr(file, '=') || (file[0] == '-' && file[1] == '-')) {
    failure("no model file given", 0, file);
    printusage(stderr);
    return 1;
  }
  TVKenv *env = NULL;
  int rc = TVKemptyenvadvinternal(&env, CLIENT_COMMAND_LINE, TVK_VERSION_MAJOR, TVK_VERSION_MINOR,
                                  TVK_VERSION_TECHNICAL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  if (!rc) rc = TVKstartenv(env);
  if (rc) {
    failure("environment", rc, env ? TVKgeterrormsg(env) : "");
    TVKfreeenv(env);
    return 1;
  }
  int status = setparams(env, argc - 2, argv + 1);
  if (!status) status = solve(env, file);
  TVKfreeenv(env);
  return status;
}
