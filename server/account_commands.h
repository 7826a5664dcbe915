// The owner accounts as kept from the command line: `voskari-server user add
// EMAIL [--name NAME]`, `user passwd EMAIL`, `user list`, `user remove EMAIL`
// and `key add EMAIL`, run against the server's own storage.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "server/storage/storage.h"

namespace vsk::server {

// Where a new password comes from: the next line of standard input, or a
// prompt that does not echo on a terminal. `confirm`: ask twice where a person
// types it. nullopt when there is none.
using PasswordReader = std::function<std::optional<std::string>(bool confirm)>;

struct AccountCommand {
  std::vector<std::string> words;   // "user" "add" "ann@example.com"
  std::optional<std::string> name;  // --name
};

// True when `word` begins one of these commands.
bool isAccountCommand(std::string_view word);

// Runs one command: what it reports goes to `out`, its refusals to `err`.
// Gives the exit code: 0 done, 1 refused or failed, 2 not a command.
int runAccountCommand(const AccountCommand& c, Storage& storage, Clock& clock,
                      const PasswordReader& readPassword, std::ostream& out, std::ostream& err);

// Reads a password from standard input: the first line, without its line end,
// or from a prompt on the terminal with echo off.
std::optional<std::string> passwordFromStdin(bool confirm);

}  // namespace vsk::server
