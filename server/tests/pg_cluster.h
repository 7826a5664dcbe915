// A private PostgreSQL cluster for the storage tests: initdb in a scratch
// folder (as the user "nobody" when the tests run as root, since PostgreSQL
// refuses to run as root), listening only on a Unix socket in that folder,
// stopped and removed when the test program ends. It never touches a cluster
// of the system.
#pragma once

#include <string>

namespace vsk::server::test {

class PgCluster {
 public:
  // The test program's cluster, started at the first call.
  static PgCluster& shared();
  ~PgCluster();

  // Why it is not running; "" when it is.
  const std::string& problem() const { return problem_; }
  // The cluster's folder, everything it writes included.
  const std::string& dir() const { return dir_; }
  // A new empty database of its own: its postgresql:// URL.
  std::string newDatabase();

 private:
  PgCluster();
  std::string url(const std::string& database) const;

  std::string dir_;
  std::string problem_;
  bool started_ = false;
  int databases_ = 0;
};

}  // namespace vsk::server::test
