// A private PostgreSQL cluster for tests outside this folder (the Wine test of
// Voskari.exe across a restart of the website): prints the postgresql:// URL
// of a new empty database, serves until SIGTERM or SIGINT, then stops the
// cluster and removes its folder.
#include <signal.h>

#include <iostream>

#include "server/tests/pg_cluster.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto& cluster = vsk::server::test::PgCluster::shared();
  if (!cluster.problem().empty()) {
    std::cerr << "pg_cluster: " << cluster.problem() << "\n";
    return 1;
  }
  std::cout << cluster.newDatabase() << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;  // the cluster stops with the program
}
