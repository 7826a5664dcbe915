// Simulated agents against voskari-server (or any server answering the same
// bytes): each with its own linked PC, access token and kept-alive connection,
// plain or TLS, sending the agent's real requests. Prints "name value" lines
// for bench/server_table.sh.
//
//   live   every agent polls get_commands.php every --poll seconds and sends
//          the heartbeat every --beat seconds (0: never); an owner queues a
//          command to --commands percent of the PCs each minute through the
//          owner API and the PCs answer them. Poll latency, errors, and the
//          server's memory before the agents connect and at the end.
//   poll, beat
//          --agents connections send that call back to back, --requests in
//          all: the server's CPU time per call, read from its /proc entry
//          (with --also-pids, its database's processes' as well).
//
// The PCs come from voskari_bench_seed's output: the API key on the first
// line, then "DEVICE_ID ACCESS_TOKEN" per PC.
#include <dirent.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::string mode;
  bool tls = false;
  std::string host, port;
  std::string devicesFile, heartbeatFile;
  size_t agents = 100;
  double seconds = 60;
  double poll = 5, beat = 30;
  double commandsPercent = 1;  // of the PCs, per minute
  long requests = 20000;
  int serverPid = 0;
  // Processes whose CPU time counts with the server's: its database's.
  std::vector<int> alsoPids;
  std::string saveReply;  // where the last reply is written, as it came
};

// A process's CPU time so far, all its threads: the sum of their schedstat
// run times (nanoseconds); its threads live as long as it does.
double processCpuNs(int pid) {
  double total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (f >> ns) total += ns;
  }
  closedir(d);
  return total;
}

double serverCpuNs(const Options& o) {
  double total = processCpuNs(o.serverPid);
  for (int pid : o.alsoPids) total += processCpuNs(pid);
  return total;
}

long serverRssKiB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// What went wrong, counted by kind; any is an error of the run.
struct Stats {
  std::vector<float> pollMs;
  uint64_t polls = 0, beats = 0, answers = 0, received = 0, queued = 0;
  std::map<std::string, uint64_t> errors;
  bool measuring = false;
  void error(const std::string& kind) { ++errors[kind]; }
  uint64_t errorCount() const {
    uint64_t n = 0;
    for (const auto& [k, v] : errors) n += v;
    return n;
  }
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// One kept-alive connection, plain or TLS: connects when first used and again
// after a failure, and runs one exchange at a time.
class Wire {
 public:
  virtual ~Wire() = default;
  virtual void exchange(Request& req, Response& res, std::function<void(const char*)> done) = 0;
};

template <class Stream>
class WireOn final : public Wire {
 public:
  WireOn(asio::io_context& io, ssl::context* tls, const tcp::resolver::results_type& where)
      : io_(io), tls_(tls), where_(where) {}

  void exchange(Request& req, Response& res, std::function<void(const char*)> done) override {
    req_ = &req;
    res_ = &res;
    done_ = std::move(done);
    if (!stream_) return connect();
    send();
  }

 private:
  void connect() {
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      stream_.emplace(io_);
    } else {
      stream_.emplace(io_, *tls_);
    }
    asio::async_connect(beast::get_lowest_layer(*stream_), where_,
                        [this](beast::error_code ec, const tcp::endpoint&) {
                          if (ec) return fail("connect");
                          beast::get_lowest_layer(*stream_).set_option(tcp::no_delay(true));
                          if constexpr (std::is_same_v<Stream, tcp::socket>) {
                            send();
                          } else {
                            stream_->async_handshake(ssl::stream_base::client,
                                                     [this](beast::error_code hec) {
                                                       if (hec) return fail("handshake");
                                                       send();
                                                     });
                          }
                        });
  }
  void send() {
    http::async_write(*stream_, *req_, [this](beast::error_code ec, size_t) {
      if (ec) return fail("write");
      *res_ = {};
      http::async_read(*stream_, buf_, *res_, [this](beast::error_code rec, size_t) {
        if (rec) return fail("read");
        if (!res_->keep_alive()) stream_.reset();
        auto done = std::move(done_);
        done(nullptr);
      });
    });
  }
  void fail(const char* what) {
    stream_.reset();
    buf_.clear();
    auto done = std::move(done_);
    done(what);
  }

  asio::io_context& io_;
  ssl::context* tls_;
  const tcp::resolver::results_type& where_;
  std::optional<Stream> stream_;
  beast::flat_buffer buf_;
  Request* req_ = nullptr;
  Response* res_ = nullptr;
  std::function<void(const char*)> done_;
};

struct Swarm;

// One simulated PC: its calls wait in line on its one connection.
class Agent {
 public:
  enum class Kind { poll, beat, answer };
  // In a live run an agent is one PC; back to back, it speaks for several in
  // turn, so that the server's batching of heartbeats per PC is not flattered.
  Agent(Swarm& swarm, std::vector<std::pair<int64_t, std::string>> pcs);
  void start(Clock::duration pollIn, Clock::duration beatIn);
  void call(Kind kind, int64_t command = 0);
  bool idle() const { return !busy_ && todo_.empty(); }
  size_t pcs() const { return pcs_.size(); }
  int64_t device() const { return pcs_.front().first; }

 private:
  void arm();
  void onTimer();
  void pump();
  void onReply(Kind kind, Clock::time_point sent, const char* failed);

  Swarm& swarm_;
  std::vector<std::pair<int64_t, std::string>> pcs_;
  size_t turn_ = 0;
  std::unique_ptr<Wire> wire_;
  asio::steady_timer timer_;
  Clock::time_point nextPoll_ = Clock::time_point::max(), nextBeat_ = Clock::time_point::max();
  bool busy_ = false;
  std::deque<std::pair<Kind, int64_t>> todo_;
  Request req_;
  Response res_;
};

struct Swarm {
  Options o;
  asio::io_context io{1};
  ssl::context tls{ssl::context::tls_client};
  tcp::resolver::results_type where;
  std::string apiKey, heartbeat;
  Stats stats;
  Clock::duration pollEvery{}, beatEvery{};
  std::vector<std::unique_ptr<Agent>> agents;
  std::string lastReply;

  std::unique_ptr<Wire> wire() {
    if (o.tls) return std::make_unique<WireOn<ssl::stream<tcp::socket>>>(io, &tls, where);
    return std::make_unique<WireOn<tcp::socket>>(io, nullptr, where);
  }
  Request request(const std::string& target, const std::string& auth, std::string body) {
    Request req{http::verb::post, target, 11};
    req.set(http::field::host, o.host + ":" + o.port);
    req.set(http::field::content_type, "application/json");
    req.set(http::field::user_agent, "Voskari/1.1.0");
    req.set("X-App-Build", "##VSK-VERSION=1.1.0##");
    req.set(http::field::authorization, "Bearer " + auth);
    req.body() = std::move(body);
    req.keep_alive(true);
    req.prepare_payload();
    return req;
  }
};

Agent::Agent(Swarm& swarm, std::vector<std::pair<int64_t, std::string>> pcs)
    : swarm_(swarm), pcs_(std::move(pcs)), wire_(swarm.wire()), timer_(swarm.io) {}

void Agent::start(Clock::duration pollIn, Clock::duration beatIn) {
  auto now = Clock::now();
  nextPoll_ = now + pollIn;
  if (swarm_.beatEvery.count() > 0) nextBeat_ = now + beatIn;
  arm();
}

void Agent::arm() {
  timer_.expires_at(std::min(nextPoll_, nextBeat_));
  timer_.async_wait([this](beast::error_code ec) {
    if (!ec) onTimer();
  });
}

void Agent::onTimer() {
  auto now = Clock::now();
  // A heartbeat goes before the poll due with it, as the agent sends them.
  if (now >= nextBeat_) {
    call(Kind::beat);
    nextBeat_ += swarm_.beatEvery;
  }
  if (now >= nextPoll_) {
    call(Kind::poll);
    nextPoll_ += swarm_.pollEvery;
  }
  arm();
}

void Agent::call(Kind kind, int64_t command) {
  todo_.emplace_back(kind, command);
  pump();
}

void Agent::pump() {
  if (busy_ || todo_.empty()) return;
  auto [kind, command] = todo_.front();
  todo_.pop_front();
  busy_ = true;
  const std::string& token = pcs_[turn_++ % pcs_.size()].second;
  switch (kind) {
    case Kind::poll:
      req_ = swarm_.request("/api/pc/get_commands.php", token, "{}");
      break;
    case Kind::beat:
      req_ = swarm_.request("/api/pc/heartbeat.php", token, swarm_.heartbeat);
      break;
    case Kind::answer:
      req_ = swarm_.request(
          "/api/pc/command_response.php", token,
          vsk::Json{{"id", command}, {"ok", true}, {"result", {{"level", 30}}}}.dump());
      break;
  }
  req_.set("X-Device-Token", token);
  auto sent = Clock::now();
  wire_->exchange(req_, res_,
                  [this, kind, sent](const char* failed) { onReply(kind, sent, failed); });
}

void Agent::onReply(Kind kind, Clock::time_point sent, const char* failed) {
  busy_ = false;
  auto& stats = swarm_.stats;
  if (failed) {
    stats.error(failed);
  } else if (res_.result_int() != 200 || res_.body().find("\"ok\":true") == std::string::npos) {
    stats.error("status " + std::to_string(res_.result_int()));
  } else if (kind == Kind::poll) {
    ++stats.polls;
    if (stats.measuring)
      stats.pollMs.push_back(std::chrono::duration<float, std::milli>(Clock::now() - sent).count());
    if (res_.body().find("\"commands\":[{") != std::string::npos) {
      auto answer = vsk::Json::parse(res_.body(), nullptr, false);
      if (answer.is_object() && answer.contains("commands")) {
        for (const auto& c : answer["commands"]) {
          ++stats.received;
          call(Kind::answer, c.value("id", int64_t{0}));
        }
      }
    }
  } else if (kind == Kind::beat) {
    ++stats.beats;
  } else {
    ++stats.answers;
  }
  if (!swarm_.o.saveReply.empty() && !failed) {
    std::ostringstream out;
    out << res_;
    swarm_.lastReply = out.str();
  }
  pump();
}

// The owner's side of a live run: queues a command to a PC picked at random,
// one at a time on its own connection, through the owner API.
class Owner {
 public:
  explicit Owner(Swarm& swarm) : swarm_(swarm), wire_(swarm.wire()), timer_(swarm.io) {}
  void start(Clock::duration every, Clock::time_point until) {
    every_ = every;
    until_ = until;
    next_ = Clock::now() + every;
    arm();
  }

 private:
  void arm() {
    if (next_ >= until_) return;
    timer_.expires_at(next_);
    timer_.async_wait([this](beast::error_code ec) {
      if (!ec) queue();
    });
  }
  void queue() {
    next_ += every_;
    std::uniform_int_distribution<size_t> pick(0, swarm_.agents.size() - 1);
    int64_t device = swarm_.agents[pick(random_)]->device();
    req_ = swarm_.request("/api/owner/devices/" + std::to_string(device) + "/commands",
                          swarm_.apiKey, R"({"command":"volume.set","params":{"level":30}})");
    wire_->exchange(req_, res_, [this](const char* failed) {
      if (failed) {
        swarm_.stats.error(std::string("owner ") + failed);
      } else if (res_.result_int() != 200) {
        swarm_.stats.error("owner status " + std::to_string(res_.result_int()) + " " +
                           res_.body().substr(0, 80));
      } else {
        ++swarm_.stats.queued;
      }
      arm();
    });
  }

  Swarm& swarm_;
  std::unique_ptr<Wire> wire_;
  asio::steady_timer timer_;
  Clock::duration every_{};
  Clock::time_point next_, until_;
  std::mt19937 random_{7};
  Request req_;
  Response res_;
};

// Runs the loop until `ready` holds, checking on a short beat.
bool runUntil(Swarm& s, std::function<bool()> ready, Clock::duration limit) {
  auto end = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > end) return false;
    s.io.run_for(20ms);
    if (s.io.stopped()) s.io.restart();
  }
  return true;
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

float percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

void printErrors(const Stats& st) {
  std::printf("errors %llu\n", static_cast<unsigned long long>(st.errorCount()));
  for (const auto& [kind, n] : st.errors)
    std::fprintf(stderr, "agents: error %s: %llu\n", kind.c_str(),
                 static_cast<unsigned long long>(n));
}

// Opens every agent's connection with one call each, a few hundred at a time
// so that the listener's backlog never overflows.
bool connectAll(Swarm& s, Agent::Kind first) {
  size_t next = 0, open = 0;
  std::function<void()> more = [&] {
    while (open < 256 && next < s.agents.size()) {
      ++open;
      s.agents[next++]->call(first);
    }
  };
  more();
  return runUntil(
      s,
      [&] {
        open = 0;
        for (size_t i = 0; i < next; ++i) open += s.agents[i]->idle() ? 0 : 1;
        more();
        return next == s.agents.size() && open == 0;
      },
      600s);
}

int runLive(Swarm& s) {
  const long rssBefore = s.o.serverPid ? serverRssKiB(s.o.serverPid) : 0;
  // The agents come up at a steady pace, each connecting with its first poll
  // and polling on from then, as a fleet that has run a while does; a TLS
  // handshake each costs the server far more than a poll.
  constexpr double kStartsPerSecond = 500;
  const double ramp = static_cast<double>(s.agents.size()) / kStartsPerSecond;
  std::mt19937 random(1);
  std::uniform_real_distribution<double> spread(0, 1);
  for (size_t i = 0; i < s.agents.size(); ++i) {
    double at = ramp * static_cast<double>(i) / static_cast<double>(s.agents.size());
    s.agents[i]->start(seconds(at), seconds(at + spread(random) * s.o.beat));
  }
  // One beat of each kind after the last has come up, before measuring.
  runUntil(
      s, [] { return false; }, seconds(ramp + std::max(s.o.poll, s.o.beat)));
  Owner owner(s);
  auto window = seconds(s.o.seconds);
  if (s.o.commandsPercent > 0) {
    double perMinute = static_cast<double>(s.agents.size()) * s.o.commandsPercent / 100;
    // The last commands are queued early enough to be answered in the window.
    owner.start(seconds(60 / perMinute), Clock::now() + window - seconds(2 * s.o.poll));
  }
  s.stats = Stats{};
  s.stats.measuring = true;
  const double cpu0 = s.o.serverPid ? serverCpuNs(s.o) : 0;
  runUntil(
      s, [] { return false; }, window);
  const double cpu1 = s.o.serverPid ? serverCpuNs(s.o) : 0;
  auto& st = s.stats;
  std::printf("agents %zu\n", s.agents.size());
  std::printf("window_seconds %.0f\n", s.o.seconds);
  std::printf("polls %llu\n", static_cast<unsigned long long>(st.polls));
  std::printf("heartbeats %llu\n", static_cast<unsigned long long>(st.beats));
  std::printf("commands_queued %llu\n", static_cast<unsigned long long>(st.queued));
  std::printf("commands_received %llu\n", static_cast<unsigned long long>(st.received));
  std::printf("commands_answered %llu\n", static_cast<unsigned long long>(st.answers));
  std::printf("poll_p50_ms %.2f\n", percentile(st.pollMs, 0.50));
  std::printf("poll_p99_ms %.2f\n", percentile(st.pollMs, 0.99));
  std::printf("poll_max_ms %.2f\n", percentile(st.pollMs, 1.0));
  if (s.o.serverPid) {
    std::printf("server_rss_kib_before %ld\n", rssBefore);
    std::printf("server_rss_kib %ld\n", serverRssKiB(s.o.serverPid));
    std::printf("server_cpu_seconds %.2f\n", (cpu1 - cpu0) / 1e9);
  }
  printErrors(st);
  return 0;
}

// Back to back: each agent calls again as soon as its answer is in.
int runBurst(Swarm& s, Agent::Kind kind) {
  if (!connectAll(s, kind)) return 1;
  // Every PC once before measuring: the server has then seen each of them, as
  // it has in a fleet that has run a while.
  for (size_t round = 0; round < s.agents.front()->pcs() + 1; ++round) {
    for (auto& a : s.agents) a->call(kind);
    runUntil(
        s, [&] { return std::ranges::all_of(s.agents, [](auto& a) { return a->idle(); }); }, 60s);
  }
  s.stats = Stats{};
  long issued = 0;
  const double cpu0 = serverCpuNs(s.o);
  auto began = Clock::now();
  for (auto& a : s.agents) {
    a->call(kind);
    ++issued;
  }
  runUntil(
      s,
      [&] {
        for (auto& a : s.agents) {
          if (a->idle() && issued < s.o.requests) {
            a->call(kind);
            ++issued;
          }
        }
        return issued >= s.o.requests &&
               std::ranges::all_of(s.agents, [](auto& a) { return a->idle(); });
      },
      600s);
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const double cpu1 = serverCpuNs(s.o);
  std::printf("requests %ld\n", issued);
  std::printf("requests_per_second %.0f\n", static_cast<double>(issued) / wall);
  std::printf("server_cpu_us_per_request %.2f\n",
              (cpu1 - cpu0) / 1e3 / static_cast<double>(issued));
  printErrors(s.stats);
  if (!s.o.saveReply.empty()) std::ofstream(s.o.saveReply, std::ios::binary) << s.lastReply;
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: voskari_bench_agents live|poll|beat URL DEVICES HEARTBEAT [--agents N]\n"
               "  [--seconds S] [--poll S] [--beat S] [--commands PERCENT] [--requests N]\n"
               "  [--server-pid PID] [--also-pids PID,PID...] [--save-reply FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  Swarm s;
  s.o.mode = argv[1];
  std::string url = argv[2];
  s.o.devicesFile = argv[3];
  s.o.heartbeatFile = argv[4];
  for (int i = 5; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--agents")
      s.o.agents = std::stoul(value);
    else if (flag == "--seconds")
      s.o.seconds = std::stod(value);
    else if (flag == "--poll")
      s.o.poll = std::stod(value);
    else if (flag == "--beat")
      s.o.beat = std::stod(value);
    else if (flag == "--commands")
      s.o.commandsPercent = std::stod(value);
    else if (flag == "--requests")
      s.o.requests = std::stol(value);
    else if (flag == "--server-pid")
      s.o.serverPid = std::stoi(value);
    else if (flag == "--save-reply")
      s.o.saveReply = value;
    else if (flag == "--also-pids")
      for (std::istringstream list(value); std::getline(list, flag, ',');) {
        if (!flag.empty()) s.o.alsoPids.push_back(std::stoi(flag));
      }
    else
      return usage();
  }
  // http[s]://HOST:PORT[/]
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return usage();
  s.o.tls = url.substr(0, scheme) == "https";
  auto hostPort = url.substr(scheme + 3);
  if (auto slash = hostPort.find('/'); slash != std::string::npos) hostPort.resize(slash);
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) return usage();
  s.o.host = hostPort.substr(0, colon);
  s.o.port = hostPort.substr(colon + 1);
  s.tls.set_verify_mode(ssl::verify_none);
  s.where = tcp::resolver(s.io).resolve(s.o.host, s.o.port);

  std::ifstream devices(s.o.devicesFile);
  std::getline(devices, s.apiKey);
  std::vector<std::pair<int64_t, std::string>> pcs;
  int64_t id = 0;
  std::string token;
  while (devices >> id >> token) pcs.emplace_back(id, std::move(token));
  if (pcs.size() < s.o.agents) {
    std::fprintf(stderr, "agents: %s names only %zu PCs\n", s.o.devicesFile.c_str(), pcs.size());
    return 1;
  }
  // Live, one PC each; back to back, every PC of the file shared out.
  if (s.o.mode == "live") pcs.resize(s.o.agents);
  std::vector<std::vector<std::pair<int64_t, std::string>>> shares(s.o.agents);
  for (size_t i = 0; i < pcs.size(); ++i) shares[i % s.o.agents].push_back(std::move(pcs[i]));
  for (auto& share : shares) s.agents.push_back(std::make_unique<Agent>(s, std::move(share)));
  std::ifstream beat(s.o.heartbeatFile);
  std::getline(beat, s.heartbeat);
  if (s.heartbeat.empty()) return usage();
  s.pollEvery = seconds(s.o.poll);
  s.beatEvery = seconds(s.o.beat);

  int rc = 2;
  if (s.o.mode == "live") rc = runLive(s);
  if (s.o.mode == "poll") rc = runBurst(s, Agent::Kind::poll);
  if (s.o.mode == "beat") rc = runBurst(s, Agent::Kind::beat);
  std::fflush(stdout);
  // Connections still open are the server's to close.
  std::_Exit(rc);
}
