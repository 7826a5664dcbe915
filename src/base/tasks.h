// Starting short background tasks: the program detaches a thread per task.
#pragma once

#include <functional>
#include <thread>

namespace vsk {

using Spawn = std::function<void(std::function<void()>)>;

inline Spawn detachedThreads() {
  return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

}  // namespace vsk
