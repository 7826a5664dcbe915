// GET /healthz: whether this process can serve, for a load balancer, a
// monitor or systemd. Says nothing about what the storage holds.
#pragma once

#include <memory>

#include "net/http.h"
#include "server/storage/storage.h"

namespace vsk::server {

// 200 {"ok": true} when the storage answers a trivial query; 503 with the
// usual refusal when it does not.
void addHealthRoute(Router& router, std::shared_ptr<Storage> storage);

}  // namespace vsk::server
