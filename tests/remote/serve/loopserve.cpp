// The loopback server as a program for command-line tests: prints
// "port N" (and "cafile PATH" with --tls) and serves until it is killed.
//   loopserve [--tls] [--queue N] [--password PW] [--batch]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../loopserver.h"

int main(int argc, char **argv) {
  loopsrv::ServerOptions opt;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--tls")) {
      opt.tls = true;
    } else if (!std::strcmp(argv[i], "--batch")) {
      opt.batchreplies = true;
    } else if (!std::strcmp(argv[i], "--queue") && i + 1 < argc) {
      opt.queuepolls = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--password") && i + 1 < argc) {
      opt.password = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--tls] [--queue N] [--password PW] [--batch]\n", argv[0]);
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the serving thread inherits the mask
  loopsrv::Server server;
  if (!server.start(opt)) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("port %d\n", server.port());
  if (opt.tls) std::printf("cafile %s\n", server.cafile().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.stop();
  return 0;
}
