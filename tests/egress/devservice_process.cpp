/*
 * Runs the development service as a child process for one test suite. The constructor creates data
 * and TLS directories under a temporary root and spawns the program with port 0, so the service
 * picks a free port. The child's stdout goes through a pipe and its stderr goes to service.log,
 * and readPort scans stdout for the port. The destructor sends SIGTERM, reaps the child and closes
 * the pipe. On any failure port_ stays 0.
 */
#include "devservice_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace ombrix::egress::testing_support {
namespace {

std::filesystem::path devserviceProgram() {
  // The environment variable takes precedence over the build-time path.
  if (const char* configured = std::getenv("OMBRIX_DEVSERVICE")) return configured;
  return OMBRIX_DEVSERVICE_PROGRAM;
}

// Reads stdout until the listening line names the port, for at most 30 s.
unsigned readPort(int fd) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A line such as "listening on addr (port 8443)" yields 8443 from the first capture group.
  static const std::regex listening(R"(listening on \S+ \(port (\d+)\))");
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 200) <= 0) continue;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or a read error means the child closed stdout or exited, so 0 marks the service
    // unavailable.
    if (n <= 0) return 0;
    seen.append(buffer, static_cast<std::size_t>(n));
    std::smatch match;
    // The search runs over all text read so far, so a line split across two reads is still found.
    if (std::regex_search(seen, match, listening)) return static_cast<unsigned>(std::stoul(match[1]));
  }
  return 0;
}

}  // namespace

DevserviceProcess::DevserviceProcess() {
  std::filesystem::path program = devserviceProgram();
  if (!std::filesystem::exists(program)) return;
  std::filesystem::create_directories(root_.path() / "data");
  tlsDir_ = root_.path() / "tls";
  std::filesystem::create_directories(tlsDir_);

  int out[2];
  // O_CLOEXEC keeps the read end out of the child, and the dup2 action still hands the write end
  // over as its stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string logFile = (root_.path() / "service.log").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {program.string(), "--port", "0", "--data-dir", (root_.path() / "data").string(),
                                   "--tls-dir", tlsDir_.string(), "--threads", "2"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    ::close(out[0]);
    return;
  }
  stdout_ = out[0];
  port_ = readPort(stdout_);
}

DevserviceProcess::~DevserviceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (stdout_ >= 0) ::close(stdout_);
}

}  // namespace ombrix::egress::testing_support
