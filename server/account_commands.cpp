/*
 * Carries out the account commands against storage and turns each outcome into an exit code. The
 * command's words select one operation, which looks the account up, asks for a password through
 * the injected reader where it needs one, and then changes storage. Helpers that can refuse print
 * the reason themselves and return the exit code as their error, so callers pass that code on
 * without printing again. The reader for standard input at the end handles both a terminal and
 * piped text.
 */
#include "server/account_commands.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "server/account_rules.h"
#include "server/api_keys.h"
#include "server/passwords.h"

namespace vsk::server {
namespace {

// Holds only references, so it must not outlive the arguments of the runAccountCommand call that
// builds it.
struct Run {
  Storage& storage;
  Clock& clock;
  const PasswordReader& readPassword;
  std::ostream& out;
  std::ostream& err;

  int refuse(const std::string& why) {
    err << "voskari-server: " << why << "\n";
    return 1;
  }

  // The account named by e-mail (or user name), or the exit code of a refusal.
  std::expected<AccountRecord, int> named(const std::string& login) {
    // Two layers to unwrap: the outer one is a storage failure, the inner one is empty when no
    // account matches.
    auto found = storage.findAccount(login);
    if (!found) return std::unexpected(refuse(found.error().text));
    if (!*found) return std::unexpected(refuse("no account " + login));
    return **found;
  }

  // The password is checked against the rules before it is hashed, and the plain text never leaves
  // this function; callers see only the hash.
  std::expected<std::string, int> newPasswordHash() {
    auto password = readPassword(true);
    if (!password) return std::unexpected(refuse("no password given"));
    if (auto problem = passwordProblem(*password)) return std::unexpected(refuse(*problem));
    auto hash = hashPassword(*password, PasswordCost::owner);
    if (!hash) return std::unexpected(refuse("cannot hash the password"));
    return *hash;
  }

  int add(const std::string& email, const std::optional<std::string>& name) {
    if (auto problem = emailProblem(email)) return refuse(*problem);
    std::string shown = name ? *name : email.substr(0, email.find('@'));
    if (shown.find_first_not_of(" \t") == std::string::npos)
      return refuse("a name cannot be blank");
    // Refused before the password is asked for.
    auto existing = storage.findAccount(email);
    if (!existing) return refuse(existing.error().text);
    if (*existing) return refuse("an account with the e-mail " + email + " exists already");
    auto hash = newPasswordHash();
    if (!hash) return hash.error();
    auto id = storage.addAccount({0, email, "", shown, *hash, false});
    if (!id) return refuse(id.error().text);
    // The look-up above may be out of date by now, since the password prompt can wait on a person
    // in between, so an empty id is reported as a taken address too.
    if (!*id) return refuse("an account with the e-mail " + email + " exists already");
    out << "added " << email << "\n";
    return 0;
  }

  int passwd(const std::string& login) {
    auto a = named(login);
    if (!a) return a.error();
    auto hash = newPasswordHash();
    if (!hash) return hash.error();
    auto done = storage.setPassword(a->id, *hash);
    if (!done) return refuse(done.error().text);
    // Likewise, the account may have gone while the new password was being typed.
    if (!*done) return refuse("no account " + login);
    out << "changed the password of " << a->email << "\n";
    return 0;
  }

  int list() {
    auto all = storage.accounts();
    if (!all) return refuse(all.error().text);
    for (const auto& a : *all) out << a.email << "\t" << a.name << "\n";
    return 0;
  }

  int remove(const std::string& login) {
    auto a = named(login);
    if (!a) return a.error();
    auto done = storage.removeAccount(a->id);
    if (!done) return refuse(done.error().text);
    if (!*done) return refuse("no account " + login);
    out << "removed " << a->email << " and its PCs\n";
    return 0;
  }

  int addKey(const std::string& login) {
    auto a = named(login);
    if (!a) return a.error();
    auto issued = issueApiKey(storage, a->id, "command line", clock.now());
    if (!issued) return refuse(issued.error().text + " (" + a->email + ")");
    // Shown this once: only its hash is kept.
    out << issued->key << "\n";
    return 0;
  }
};

}  // namespace

bool isAccountCommand(std::string_view word) {
  return word == "user" || word == "key";
}

int runAccountCommand(const AccountCommand& c, Storage& storage, Clock& clock,
                      const PasswordReader& readPassword, std::ostream& out, std::ostream& err) {
  Run run{storage, clock, readPassword, out, err};
  const auto& w = c.words;
  // The count is compared first, so w[0] and w[1] are read only when they exist; this relies on n
  // being at least 2.
  auto is = [&](std::string_view a, std::string_view b, size_t n) {
    return w.size() == n && w[0] == a && w[1] == b;
  };
  // Tested before any command runs, so a stray --name changes nothing in storage.
  if (c.name && !is("user", "add", 3)) {
    err << "voskari-server: --name is for user add only\n";
    return 2;
  }
  if (is("user", "add", 3)) return run.add(w[2], c.name);
  if (is("user", "passwd", 3)) return run.passwd(w[2]);
  if (is("user", "list", 2)) return run.list();
  if (is("user", "remove", 3)) return run.remove(w[2]);
  if (is("key", "add", 3)) return run.addKey(w[2]);
  std::string said;
  for (const auto& word : w) said += (said.empty() ? "" : " ") + word;
  err << "voskari-server: not a command: " << said << "\n";
  return 2;
}

namespace {

// A line typed at the terminal with echo off, restored whatever happens.
std::optional<std::string> promptQuietly(const char* prompt) {
  std::cerr << prompt << std::flush;
  termios before{};
  // When the terminal settings cannot be read, echo is left alone and there is nothing to restore
  // afterwards.
  bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
  if (quiet) {
    termios silent = before;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt, so it cannot end up in the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(std::cin, line));
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  // The Enter key was not echoed, so the line is ended here.
  std::cerr << "\n";
  if (!got) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> passwordFromStdin(bool confirm) {
  if (isatty(STDIN_FILENO)) {
    auto first = promptQuietly("Password: ");
    if (!first || !confirm) return first;
    auto again = promptQuietly("Again: ");
    if (!again || *again != *first) {
      std::cerr << "voskari-server: the two passwords differ\n";
      return std::nullopt;
    }
    return first;
  }
  // Piped input is read once and `confirm` has no effect. "secret\r\n" gives "secret", and an
  // empty line gives an empty password rather than nullopt.
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vsk::server
