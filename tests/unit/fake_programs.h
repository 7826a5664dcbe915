// A fake of the programs port: records what was started, answers as told.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/programs_port.h"

namespace vsk::test {

class FakePrograms final : public ProgramsPort {
 public:
  struct Hidden {
    std::string program;
    std::vector<std::string> args;
  };
  struct Elevated {
    std::string program, parameters;
  };
  std::vector<Hidden> hidden;
  std::vector<Elevated> elevated;

  HiddenRun answer = started(0);  // what every hidden program comes to
  uint32_t startRc = 0;           // ShellExecuteExW's error, 0 for a started program
  ElevatedProcess::Wait waited = ElevatedProcess::Wait::ended;
  bool exitReadable = true;
  uint32_t exitCode = 0;
  std::vector<uint32_t> waits;  // the milliseconds each wait was given

  static HiddenRun started(uint32_t code, std::string output = "") {
    HiddenRun r;
    r.started = true;
    r.exitCode = code;
    r.output = std::move(output);
    return r;
  }

  HiddenRun runHidden(const std::string& program, const std::vector<std::string>& args) override {
    hidden.push_back({program, args});
    return answer;
  }
  uint32_t startElevated(const std::string& program, const std::string& parameters,
                         std::unique_ptr<ElevatedProcess>& out) override {
    elevated.push_back({program, parameters});
    if (startRc == 0) out = std::make_unique<Process>(*this);
    return startRc;
  }

 private:
  class Process final : public ElevatedProcess {
   public:
    explicit Process(FakePrograms& f) : f_(f) {}
    Wait wait(uint32_t ms) override {
      f_.waits.push_back(ms);
      return f_.waited;
    }
    bool exitCode(uint32_t& code) override {
      code = f_.exitCode;
      return f_.exitReadable;
    }

   private:
    FakePrograms& f_;
  };
};

}  // namespace vsk::test
