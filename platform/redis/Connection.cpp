/*
 * Builds Redis commands as wire text, sends them as one batch through hiredis and delivers the
 * results in two steps. A command method appends bytes to m_output and an entry to m_pending, and
 * replies are matched to entries purely by order. ExecuteBatch transmits, has the entries stage
 * their replies, commits them only when all succeeded, and then clears the batch whatever the
 * outcome. A context that fails on the way is dropped at once, so a null m_context means that the
 * next batch with bytes to send must connect first.
 */
#include "Connection.h"

#include <hiredis.h>

#include <charconv>

#include "Pool.h"
#include "RedisError.h"
#include "Replies.h"
#include "SigpipeGuard.h"

namespace CppRedis {

namespace {

// freeReplyObject also frees nested elements, so the elements of an EXEC array must not be owned
// separately.
struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
typedef std::unique_ptr<redisReply, ReplyDeleter> ReplyPtr;

const char kMulti[] = "*1\r\n$5\r\nMULTI\r\n";
const char kExec[] = "*1\r\n$4\r\nEXEC\r\n";

// Compare-and-delete, so that only the holder of a lock can remove it.
const std::string kDeleteIfEquals =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) "
    "else return 0 end";

}  // namespace

Connection::Connection(std::shared_ptr<Pool> pool, ContextPtr context)
    : m_pool(std::move(pool)), m_context(std::move(context)) {}

Connection::~Connection() {
  // The context is null after a failure, and then there is nothing to hand back. The shared
  // pointer keeps the pool alive until this has run.
  if (m_context) {
    m_pool->Release(std::move(m_context));
  }
}

void Connection::BeginBatch(bool atomic) { m_atomic = atomic; }

bool Connection::ExecuteBatch() {
  bool success = true;
  if (!m_pending.empty()) {
    // A batch whose answers are all known has no output and needs no connection, so it succeeds
    // even while the server is away.
    if (!m_output.empty() && (!m_context || m_context->err)) {
      m_context.reset();
      try {
        m_context = m_pool->Connect();
      } catch (const Error&) {
        success = false;
      }
    }
    SigpipeGuard guard;
    // The order of the conditions matters: after a failed connect or Transmit the context is null,
    // and ReadReplies must not touch it.
    success = success && Transmit() && ReadReplies();
    if (success) {
      for (auto& reply : m_pending) {
        reply->Commit();
      }
    } else {
      SigpipeGuard::DropPendingInBlockedThread();
    }
  }
  // Runs after a failure too, so failed commands are not sent again with the next batch, and the
  // atomic setting lasts for one batch only.
  Discard();
  return success;
}

void Connection::Discard() {
  m_pending.clear();
  m_output.clear();
  m_atomic = false;
}

bool Connection::Transmit() {
  if (m_output.empty()) {
    return true;
  }
  // These calls only append to the output buffer of hiredis; the bytes leave with the first
  // redisGetReply. That is why many commands can be passed as one block. The sizes are reduced by
  // 1 to leave out the terminating zero.
  bool queued = (!m_atomic || redisAppendFormattedCommand(m_context.get(), kMulti,
                                                          sizeof kMulti - 1) == REDIS_OK) &&
                redisAppendFormattedCommand(m_context.get(), m_output.data(), m_output.size()) ==
                    REDIS_OK &&
                (!m_atomic || redisAppendFormattedCommand(m_context.get(), kExec,
                                                          sizeof kExec - 1) == REDIS_OK);
  if (!queued) {
    // Part of the batch may already sit in the buffer, for instance MULTI without its EXEC, so the
    // context cannot be used for another batch.
    m_context.reset();
  }
  return queued;
}

bool Connection::ReadReplies() {
  if (m_output.empty()) {
    return true;
  }
  // Every reply is read, also after a failed one, so that the connection
  // stays in step with the server.
  auto next = [this](ReplyPtr& reply) {
    void* raw = nullptr;
    if (redisGetReply(m_context.get(), &raw) != REDIS_OK || raw == nullptr) {
      m_context.reset();  // lost or timed out: never reused
      return false;
    }
    // Frees the previous reply, so whatever is needed from it must be taken before the next read.
    reply.reset(static_cast<redisReply*>(raw));
    return true;
  };
  auto stage = [](PendingReply& pending, const redisReply& reply) {
    // An error reply fails the batch without reaching Stage.
    return reply.type != REDIS_REPLY_ERROR && pending.Stage(reply);
  };

  bool success = true;
  ReplyPtr reply;
  if (m_atomic) {
    if (!next(reply)) {
      return false;
    }
    success = reply->type == REDIS_REPLY_STATUS;
  }
  // The entries that wait for a reply, in the order sent, which is also the order of the elements
  // in the EXEC answer.
  std::vector<PendingReply*> asked;
  for (auto& pending : m_pending) {
    // Nothing was sent for such an entry; reading here would take the reply of the following
    // command.
    if (!pending->ExpectsReply()) {
      continue;
    }
    asked.push_back(pending.get());
    if (!next(reply)) {
      return false;
    }
    // Inside a transaction these are only the "QUEUED" answers.
    success = (m_atomic ? reply->type == REDIS_REPLY_STATUS : stage(*pending, *reply)) && success;
  }
  if (m_atomic) {
    if (!next(reply)) {
      return false;
    }
    // A transaction that ran answers with one element per queued command: three entries of which
    // one is already known must give two. An aborted one answers with an error or null instead.
    // This is the last reply, so returning here leaves nothing unread.
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != asked.size()) {
      return false;
    }
    for (size_t i = 0; i < asked.size(); ++i) {
      // Staging stands before the check of success, so the remaining elements are still staged
      // after a failure.
      success = stage(*asked[i], *reply->element[i]) && success;
    }
  }
  return success;
}

// The count includes the command name and must equal the number of AddArgument calls that follow,
// or the server misreads everything after it.
void Connection::BeginCommand(size_t argumentCount) {
  m_output += '*';
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, argumentCount).ptr;
  m_output.append(digits, end);
  m_output += "\r\n";
}

// The length is in bytes and goes ahead of the data, so nothing needs escaping: "GET" is written
// as "$3\r\nGET\r\n".
void Connection::AddArgument(const std::string& argument) {
  m_output += '$';
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, argument.size()).ptr;
  m_output.append(digits, end);
  m_output += "\r\n";
  m_output += argument;
  m_output += "\r\n";
}

void Connection::AddArgument(int64_t number) {
  char digits[24];
  // A 64-bit number takes at most 20 characters, so 24 suffice. to_chars writes no terminating
  // zero, hence the text is bounded by the end pointer.
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  AddArgument(std::string(digits, end));
}

// Must be called in the order in which the commands were written, since replies carry no other
// link to their command.
void Connection::Enqueue(std::unique_ptr<PendingReply> reply) {
  m_pending.push_back(std::move(reply));
}

void Connection::KeyExists(const std::string& key, bool& exists) {
  static const std::string command = "EXISTS";
  BeginCommand(2);
  AddArgument(command);
  AddArgument(key);
  Enqueue(std::make_unique<Into<bool, ReadPositive>>(exists));
}

void Connection::GetString(const std::string& key, std::string& value) {
  static const std::string command = "GET";
  BeginCommand(2);
  AddArgument(command);
  AddArgument(key);
  Enqueue(std::make_unique<Into<std::string, ReadText>>(value));
}

void Connection::HashGetString(const std::string& key, const std::string& field,
                               std::string& value) {
  static const std::string command = "HGET";
  BeginCommand(3);
  AddArgument(command);
  AddArgument(key);
  AddArgument(field);
  Enqueue(std::make_unique<Into<std::string, ReadText>>(value));
}

void Connection::HashGetBool(const std::string& key, const std::string& field, bool& value) {
  static const std::string command = "HGET";
  BeginCommand(3);
  AddArgument(command);
  AddArgument(key);
  AddArgument(field);
  Enqueue(std::make_unique<Into<bool, ReadFlag>>(value));
}

void Connection::HashGetFields(const std::string& key, const std::vector<std::string>& fields,
                               std::vector<std::string>& values) {
  // HMGET without fields is a syntax error; the answer is known anyway.
  if (fields.empty()) {
    // Adds an entry but no bytes, so the empty list is still handed over together with the other
    // results of the batch.
    Enqueue(std::make_unique<Known<std::vector<std::string>>>(values,
                                                             std::vector<std::string>()));
    return;
  }
  static const std::string command = "HMGET";
  // The command name and the key come on top of the fields: three fields make 5 arguments.
  BeginCommand(2 + fields.size());
  AddArgument(command);
  AddArgument(key);
  for (const auto& field : fields) {
    AddArgument(field);
  }
  Enqueue(std::make_unique<Into<std::vector<std::string>, ReadTexts>>(values));
}

void Connection::HashGetAll(const std::string& key, std::map<std::string, std::string>& values) {
  static const std::string command = "HGETALL";
  BeginCommand(2);
  AddArgument(command);
  AddArgument(key);
  Enqueue(std::make_unique<Into<std::map<std::string, std::string>, ReadTextMap>>(values));
}

void Connection::SortedSetCount(const std::string& key, int64_t& count) {
  static const std::string command = "ZCARD";
  BeginCommand(2);
  AddArgument(command);
  AddArgument(key);
  Enqueue(std::make_unique<Into<int64_t, ReadInteger>>(count));
}

void Connection::SortedSetFirstWithScore(const std::string& key, int64_t rank,
                                         std::string& member, double& score) {
  static const std::string command = "ZRANGE";
  static const std::string withScores = "WITHSCORES";
  BeginCommand(5);
  AddArgument(command);
  AddArgument(key);
  // The same rank as start and stop selects at most one member: 0 is the lowest score, -1 the
  // highest.
  AddArgument(rank);
  AddArgument(rank);
  AddArgument(withScores);
  Enqueue(std::make_unique<IntoMemberAndScore>(member, score));
}

void Connection::SortedSetRangeByRank(const std::string& key, int64_t start, int64_t stop,
                                      std::vector<std::string>& members) {
  static const std::string command = "ZRANGE";
  BeginCommand(4);
  AddArgument(command);
  AddArgument(key);
  AddArgument(start);
  AddArgument(stop);
  Enqueue(std::make_unique<Into<std::vector<std::string>, ReadTexts>>(members));
}

void Connection::SortedSetRangeByScore(const std::string& key, const Bounds& bounds,
                                       int64_t offset, int64_t count,
                                       std::vector<std::string>& members) {
  static const std::string command = "ZRANGEBYSCORE";
  static const std::string limit = "LIMIT";
  BeginCommand(7);
  AddArgument(command);
  AddArgument(key);
  AddArgument(bounds.Min());
  AddArgument(bounds.Max());
  AddArgument(limit);
  AddArgument(offset);
  // Negative counts are all sent as -1; 0 is passed on and selects no members.
  AddArgument(count < 0 ? int64_t(-1) : count);
  Enqueue(std::make_unique<Into<std::vector<std::string>, ReadTexts>>(members));
}

void Connection::SetIfAbsent(const std::string& key, const std::string& value, uint32_t seconds,
                             bool& set) {
  static const std::string command = "SET";
  static const std::string absent = "NX";
  static const std::string expire = "EX";
  // One command both writes the key and sets its expiry, so the key cannot be left behind without
  // one.
  BeginCommand(6);
  AddArgument(command);
  AddArgument(key);
  AddArgument(value);
  AddArgument(absent);
  AddArgument(expire);
  AddArgument(int64_t(seconds));
  Enqueue(std::make_unique<Into<bool, ReadWritten>>(set));
}

void Connection::DeleteIfEquals(const std::string& key, const std::string& value,
                                bool& deleted) {
  static const std::string command = "EVAL";
  static const std::string oneKey = "1";
  // The "1" tells EVAL that one key follows, so key arrives as KEYS[1] and value as ARGV[1]. Redis
  // runs the script atomically, so the key cannot change hands between the comparison and the
  // deletion.
  BeginCommand(5);
  AddArgument(command);
  AddArgument(kDeleteIfEquals);
  AddArgument(oneKey);
  AddArgument(key);
  AddArgument(value);
  Enqueue(std::make_unique<Into<bool, ReadPositive>>(deleted));
}

}  // namespace CppRedis
