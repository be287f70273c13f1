// The one log routine, log files, per-instance logs and the growing text
// buffer of the tuning code.
#pragma once

namespace tvk {

struct Env;

void logprintf(Env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Diagnostic points of the solvers; prints nothing.
void debugprintf(Env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

int openlogfile(Env *env, const char *path, const char *label, int banner);
int openinstancelog(Env *master, Env *instance, const char *base, int number, const char *label);
void closelogfile(Env *env);
// The name of the log file env writes to: its LogFile, or, for an
// environment made from another, the name of the file it has open; "" for
// none.
const char *openlogname(const Env *env);

struct LogBuffer {
  Env *owner;
  char *text;
  int capacity;
  int length;
};

int newlogbuffer(Env *env, LogBuffer **out);
int appendlogbuffer(LogBuffer *buf, const char *text);
void clearlogbuffer(LogBuffer *buf);
void freelogbuffer(Env *env, LogBuffer **buf);

}  // namespace tvk
