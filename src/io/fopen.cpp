// Streams of the file layer: plain files, and pipes through the external
// compressors, which are looked up on PATH and started with an argument
// vector (never through a shell), so that no character of a file name has
// a special meaning to anyone. Also the temporary files beside a target
// through which writes replace a file only once the new one is complete.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/io.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Marks the argument that receives the file name.
const char *const FILEARG = "<file>";

enum ChoiceKind : int { CHOICE_END = 0, CHOICE_NAMED = 1, CHOICE_7ZIP = 2 };

// One way of running a tool for a direction; tried in row order.
struct Choice {
  int kind;
  const char *tool;  // CHOICE_NAMED only
  const char *args[4];
  int fileat;  // index of FILEARG in args, or -1
  int tofile;  // writing: the tool's standard output goes into the file
};

struct PipeRow {
  const char *suffix;
  Choice read[4];
  const char *readmsg;
  Choice write[3];
  const char *writemsg;
};

#define NOTOOL(what) "No tool found to open %s, please install " what " and add it to your PATH"

// `unrar p` prints a banner before the content unless told to be silent
// (-inul), which would corrupt the text a reader sees.
const PipeRow pipes[] = {
    {".gz",
     {{CHOICE_NAMED, "gzip", {"-d", "-c", FILEARG}, 2, 0},
      {CHOICE_7ZIP, nullptr, {"e", "-so", FILEARG}, 2, 0},
      {CHOICE_NAMED, "tvkunzip", {FILEARG}, 0, 0}},
     NOTOOL("\"gzip\" or \"7-zip\""),
     {{CHOICE_NAMED, "gzip", {"-c"}, -1, 1}, {CHOICE_NAMED, "tvkzip", {FILEARG}, 0, 0}},
     NOTOOL("\"gzip\"")},
    {".bz2",
     {{CHOICE_NAMED, "bzip2", {"-d", "-c", FILEARG}, 2, 0}, {CHOICE_7ZIP, nullptr, {"e", "-so", FILEARG}, 2, 0}},
     NOTOOL("\"bzip2\" or \"7-zip\""),
     {{CHOICE_NAMED, "bzip2", {"-c"}, -1, 1}},
     NOTOOL("\"bzip2\"")},
    {".zip",
     {{CHOICE_NAMED, "unzip", {"-p", FILEARG}, 1, 0}, {CHOICE_7ZIP, nullptr, {"e", "-so", FILEARG}, 2, 0}},
     NOTOOL("\"unzip\" or \"7-zip\""),
     {{CHOICE_NAMED, "zip", {FILEARG, "-"}, 0, 0}},
     NOTOOL("\"zip\"")},
    {".7z",
     {{CHOICE_7ZIP, nullptr, {"e", "-so", FILEARG}, 2, 0}},
     NOTOOL("\"7-zip\""),
     {{CHOICE_7ZIP, nullptr, {"a", "-si", FILEARG}, 2, 0}},
     NOTOOL("\"7-zip\"")},
    {".rar",
     {{CHOICE_NAMED, "unrar", {"p", "-inul", FILEARG}, 2, 0}, {CHOICE_7ZIP, nullptr, {"e", "-so", FILEARG}, 2, 0}},
     NOTOOL("\"unrar\" or \"7-zip\""),
     {},
     "Compression to rar files is not supported"},
    {".xz",
     {{CHOICE_NAMED, "xz", {"-d", "-c", FILEARG}, 2, 0}, {CHOICE_7ZIP, nullptr, {"e", "-so", FILEARG}, 2, 0}},
     NOTOOL("\"xz\" or \"7-zip\""),
     {{CHOICE_NAMED, "xz", {"-c"}, -1, 1}, {CHOICE_7ZIP, nullptr, {"a", "-si", FILEARG}, 2, 0}},
     NOTOOL("\"xz\" or \"7-zip\"")},
};

#undef NOTOOL

const char *const sevenzipnames[] = {"7zzs", "7za", "7zz", "7z"};

bool available(const char *tool) {
  char path[PATH_MAX];
  return findtool(tool, path, sizeof path) == 1;
}

// The first 7-zip command on PATH, or null.
const char *sevenzip() {
  for (const char *n : sevenzipnames)
    if (available(n)) return n;
  return nullptr;
}

// The row of a name that ends in a lower-case compression suffix and is
// longer than it; null for a plain file.
const PipeRow *piperow(const char *name) {
  size_t len = std::strlen(name);
  for (const PipeRow &row : pipes) {
    size_t k = std::strlen(row.suffix);
    if (len > k && std::strcmp(name + len - k, row.suffix) == 0) return &row;
  }
  return nullptr;
}

// The first available tool of the choices, as a command on `file`.
bool choosetool(const Choice *choices, int count, const char *file, ToolCommand *cmd) {
  for (int c = 0; c < count && choices[c].kind != CHOICE_END; c++) {
    const Choice &ch = choices[c];
    const char *tool = ch.kind == CHOICE_7ZIP ? sevenzip() : ch.tool;
    if (!tool || !available(tool)) continue;
    *cmd = ToolCommand{};
    cmd->tool = tool;
    for (int a = 0; a < 4 && ch.args[a]; a++) cmd->args[a] = ch.args[a];
    cmd->fileat = ch.fileat;
    cmd->file = file;
    cmd->tofile = ch.tofile;
    return true;
  }
  return false;
}

void putreason(char *errtext, const char *fmt, const char *name) {
  if (!errtext) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(errtext, FILE_ERRTEXT, fmt, name);
#pragma GCC diagnostic pop
}

FILE *openplain(const char *name, const char *mode) {
  // Close-on-exec, so that the descriptor never reaches a tool's process.
  char m[8] = "we";
  if (mode[0] == 'r' && std::strlen(mode) < sizeof m - 1) std::snprintf(m, sizeof m, "%se", mode);
  return std::fopen(name, m);
}

FILE *openpipe(const PipeRow *row, const char *name, int writing, char *errtext) {
  ToolCommand cmd{};
  if (writing) {
    if (writetoolfor(nullptr, name, &cmd, errtext) != 0) return nullptr;
  } else if (!choosetool(row->read, 4, name, &cmd)) {
    putreason(errtext, row->readmsg, name);
    return nullptr;
  }
  char why[TOOL_ERRTEXT];
  FILE *f = toolpipeopen(nullptr, &cmd, writing, why);
  if (!f && errtext) std::snprintf(errtext, FILE_ERRTEXT, "%s", why);
  return f;
}

// The target a write replaces: a symbolic link is followed, so that the
// link stays and the file it names is replaced.
void resolvetarget(const char *target, char *out, size_t size) {
  struct stat st;
  char real[PATH_MAX];
  if (lstat(target, &st) == 0 && S_ISLNK(st.st_mode) && realpath(target, real) && std::strlen(real) < size) {
    std::memcpy(out, real, std::strlen(real) + 1);
    return;
  }
  std::snprintf(out, size, "%s", target);
}

std::atomic<unsigned> tempcounter{0};

}  // namespace

int ispipename(const char *name) { return name && piperow(name) ? 1 : 0; }

int find7zip(char *name) {
  const char *n = sevenzip();
  std::snprintf(name, SEVENZIP_NAME, "%s", n ? n : "");
  return n ? 1 : 0;
}

int writetoolfor(Env *, const char *path, ToolCommand *cmd, char *errtext) {
  if (errtext) errtext[0] = '\0';
  const PipeRow *row = path ? piperow(path) : nullptr;
  if (!row) return TVK_ERROR_INVALID_ARGUMENT;
  if (!choosetool(row->write, 3, path, cmd)) {
    putreason(errtext, row->writemsg, path);
    return TVK_ERROR_FILE_WRITE;
  }
  return 0;
}

FILE *openfile(const char *name, const char *mode, char *kind, char *errtext) {
  if (errtext) errtext[0] = '\0';
  char dummy;
  if (!kind) kind = &dummy;
  *kind = 'f';
  if (!name || !mode) return nullptr;
  const PipeRow *row = piperow(name);
  if (!row) return openplain(name, mode);
  *kind = 'p';
  return openpipe(row, name, mode[0] != 'r', errtext);
}

int closefile(FILE *f, char kind) {
  if (!f) return 0;
  if (kind == 'f') return std::fclose(f);
  if (kind != 'p') return 0;
  bool reading = __freading(f) != 0;
  int status = toolpipeclose(f);
  // A reader that stopped before the end closes the pipe under the tool.
  if (reading && status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) return 0;
  return status;
}

int finishinput(FILE *f, char kind) {
  if (!f) return 0;
  bool failed = std::ferror(f) != 0;
  if (kind == 'p' && !failed) {
    char rest[4096];
    while (std::fread(rest, 1, sizeof rest, f) == sizeof rest) {
    }
    failed = std::ferror(f) != 0;
  }
  int status = closefile(f, kind);
  return status != 0 ? status : failed ? EOF : 0;
}

int maketempbeside(Env *env, const char *target, char **tmp) {
  *tmp = nullptr;
  char dest[PATH_MAX];
  resolvetarget(target, dest, sizeof dest);
  struct stat st;
  if (stat(dest, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return 0;
    // A write-protected file stays protected.
    if (faccessat(AT_FDCWD, dest, W_OK, AT_EACCESS) != 0) return errno ? errno : EACCES;
  }
  const char *slash = std::strrchr(dest, '/');
  size_t dirlen = slash ? static_cast<size_t>(slash - dest) + 1 : 0;
  // A name without a file part (empty, or ending in a slash) names no file
  // to put anything in place of.
  if (dest[dirlen] == '\0') return ENOENT;
  size_t size = std::strlen(dest) + 48;
  char *name = envalloc<char>(env, size);
  if (!name) return TVK_ERROR_OUT_OF_MEMORY;
  for (int attempt = 0; attempt < 1000; attempt++) {
    std::snprintf(name, size, "%.*s.tvk%ld_%u_%s", static_cast<int>(dirlen), dest, static_cast<long>(getpid()),
                  tempcounter.fetch_add(1), dest + dirlen);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      *tmp = name;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  int err = errno ? errno : EEXIST;
  envfree(env, name);
  return err;
}

int replacewithtemp(const char *tmp, const char *target) {
  char dest[PATH_MAX];
  resolvetarget(target, dest, sizeof dest);
  struct stat st;
  if (stat(dest, &st) == 0) chmod(tmp, st.st_mode & 07777);
  if (rename(tmp, dest) != 0) return errno ? errno : EIO;
  return 0;
}

}  // namespace tvk
