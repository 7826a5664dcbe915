// Starting short background tasks. The program detaches a thread per task; tests
// run them inline so that their effects are there when the call returns.
#pragma once

#include <functional>
#include <thread>

namespace vsk {

using Spawn = std::function<void(std::function<void()>)>;

inline Spawn detachedThreads() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

inline Spawn inlineTasks() {
  return [](std::function<void()> task) { task(); };
}

}  // namespace vsk
