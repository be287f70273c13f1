// The file layer under every reader and writer: opening a named file as a
// stream and closing it again. Plain files only for now; names with a
// compression suffix are refused with an explanation until the pipes
// through the external compressors exist.
#pragma once

#include <cstdio>

namespace tvk {

// Size of the explanation buffer openfile fills on failure.
constexpr int FILE_ERRTEXT = 512;

// Compression code of a name's last suffix, compared without letter case:
// 1 .gz, 2 .bz2, 3 .zip, 4 .7z, 5 .rar, 6 .xz, 0 none.
int getzipcode(const char *name);

// Opens `name` with the fopen mode `mode`. On success the stream is
// returned and `kind` is 'f' (plain file). On failure null is returned and
// `errtext` (FILE_ERRTEXT bytes, may be null) holds an explanation, or is
// empty when the system gave none beyond the failure itself.
FILE *openfile(const char *name, const char *mode, char *kind, char *errtext);

// Closes a stream of openfile: fclose for kind 'f', pclose for kind 'p';
// their result. A null stream is nothing to close and gives 0.
int closefile(FILE *f, char kind);

}  // namespace tvk
