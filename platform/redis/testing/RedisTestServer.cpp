/*
 * Forks a redis-server, waits until it accepts connections and keeps one hiredis connection to it
 * for commands. The constructor calls TryStart with a fresh port until one attempt succeeds; after
 * that Run works on m_admin until Kill closes it. m_pid and m_admin hold what there is to release,
 * and Kill resets both, so it can follow a start that got only halfway.
 */
#include "RedisTestServer.h"

#include "testing/FreeLoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

// Nested arrays flatten, since each element goes through this function again: [1, [2, 3]] gives
// "1\n2\n3". A nil inside an array leaves an empty line.
std::string ReplyText(const redisReply& reply) {
  switch (reply.type) {
    case REDIS_REPLY_INTEGER:
      return std::to_string(reply.integer);
    case REDIS_REPLY_NIL:
      return "";
    case REDIS_REPLY_ARRAY: {
      std::string text;
      for (size_t i = 0; i < reply.elements; ++i) {
        text += (i ? "\n" : "") + ReplyText(*reply.element[i]);
      }
      return text;
    }
    default:
      // Strings, statuses and errors carry their own length, so zero bytes inside a value survive.
      return std::string(reply.str, reply.len);
  }
}

}  // namespace

RedisTestServer::RedisTestServer(const std::string& password) : m_password(password) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char directory[] = "/tmp/redis-test-XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    throw std::runtime_error("RedisTestServer: cannot make a directory");
  }
  m_directory = directory;
  // A port found free can be taken before the server binds it, so each attempt asks for another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (TryStart(FreeLoopbackPort())) {
      return;
    }
  }
  // The destructor does not run when a constructor throws, so the directory goes here.
  std::filesystem::remove_all(m_directory);
  throw std::runtime_error("RedisTestServer: redis-server did not start");
}

RedisTestServer::~RedisTestServer() {
  // The server works and logs in the directory, so it has to be gone first.
  Kill();
  std::error_code ignored;
  std::filesystem::remove_all(m_directory, ignored);
}

bool RedisTestServer::TryStart(int port) {
  const std::string portText = std::to_string(port);
  const std::string log = m_directory + "/redis.log";
  std::vector<std::string> arguments = {"redis-server", "--bind", "127.0.0.1", "--port", portText,
                                        "--save", "", "--appendonly", "no", "--dir", m_directory,
                                        "--daemonize", "no"};
  if (!m_password.empty()) {
    arguments.insert(arguments.end(), {"--requirepass", m_password});
  }
  // These pointers lead into the strings of `arguments`, which must stay unchanged until execvp.
  std::vector<char*> argv;
  for (auto& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    // The server must not outlive a test program that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Appending keeps the output of earlier attempts.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
    // the test program.
    _exit(127);
  }
  m_pid = pid;
  m_port = port;

  const timeval timeout{0, 200000};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a loaded machine starts it slowly
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {  // the port was taken meanwhile
      // The child is reaped by now, so Kill must not signal a number the system may reuse.
      m_pid = -1;
      return false;
    }
    redisContext* context = redisConnectWithTimeout("127.0.0.1", port, timeout);
    if (context != nullptr && context->err == 0) {
      m_admin = context;
      redisSetTimeout(m_admin, timeval{60, 0});  // only a hang should end a command
      if (!m_password.empty()) {
        Run({"AUTH", m_password});
      }
      return true;
    }
    redisFree(context);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Kill();
  return false;
}

void RedisTestServer::Kill() {
  if (m_admin != nullptr) {
    redisFree(m_admin);
    m_admin = nullptr;
  }
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    // Waits for the process to end and leaves no zombie.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
}

std::string RedisTestServer::Run(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const auto& argument : arguments) {
    // Explicit lengths send each argument as it is, with spaces, quotes or zero bytes.
    argv.push_back(argument.data());
    lengths.push_back(argument.size());
  }
  auto* reply = static_cast<redisReply*>(
      redisCommandArgv(m_admin, static_cast<int>(argv.size()), argv.data(), lengths.data()));
  if (reply == nullptr) {
    throw std::runtime_error("RedisTestServer: connection lost");
  }
  // The text is copied before the reply that owns it is freed.
  std::string text = ReplyText(*reply);
  bool failed = reply->type == REDIS_REPLY_ERROR;
  freeReplyObject(reply);
  if (failed) {
    throw std::runtime_error("RedisTestServer: " + arguments.front() + ": " + text);
  }
  return text;
}
