// Handle checks, canonical names, number texts and small string and
// operating-system helpers.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

int validateenv(Env *env);
// strict: also refuses a model being optimised (outside its callbacks) and
// an environment that has not been started.
int validatemodel(Model *model, int strict);

constexpr int NAME_BUF = 513;
void normalizename(const char *name, char *out);
// Text form of a number, as written to files and messages (buf >= 32 bytes).
void dbltostr(char *buf, double x);
int setstrcopy(Env *env, char **slot, const char *text);
int splitcommalist(Env *env, const char *text, int *count, char ***fields);
int apierrorcode(int code);
int getenvvarflag(const char *name);
void unpacknames(int count, char *packed, char **out);
void sleepusec(double usec);

}  // namespace tvk
