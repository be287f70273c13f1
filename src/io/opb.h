// OPB files: the reader of pseudo-Boolean models and the number text of
// the writer.
#pragma once

namespace tvk {

struct Env;
struct Model;

// A new model from the OPB file at path (*modelP, null on failure). 0 or
// the error code; format errors are logged with the line, a lack of memory
// records 10001 on env.
int opbreadmodel(Env *env, const char *path, Model **modelP);

// The writer's number text (buffer of at least 128 bytes).
void opbnumtext(char *buf, double value);

}  // namespace tvk
