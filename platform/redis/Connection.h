// One Redis connection taken from a pool. Commands are queued with a place
// for their result and sent together by ExecuteBatch, which writes every
// out-parameter only when every reply arrived without error; a failed batch
// leaves them as they were. Out-parameters must outlive the ExecuteBatch call.
//
// Every command is sent argument by argument, so keys and fields travel
// byte for byte (blanks, quotes, line ends and zero bytes included).
//
// A connection serves one thread at a time. Dropping it hands a healthy
// connection back to its pool; a broken one is closed instead.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bounds.h"
#include "RedisContext.h"

namespace CppRedis {

class Pool;
class Helpers;
struct PendingReply;

class Connection {
public:
  typedef std::shared_ptr<Connection> Ptr;

  Connection(std::shared_ptr<Pool> pool, ContextPtr context);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts collecting commands. With `atomic` the batch runs as one
  // MULTI/EXEC transaction; otherwise the commands are simply pipelined.
  // Commands queued before this call belong to the same batch.
  void BeginBatch(bool atomic);

  // Sends the queued commands and reads every reply. True when every reply
  // arrived and none was an error or of an unexpected kind; then (and only
  // then) the out-parameters are written. A lost connection gives false and
  // is replaced by a new one at the next ExecuteBatch. An empty batch is true.
  bool ExecuteBatch();

  // EXISTS.
  void KeyExists(const std::string& key, bool& exists);
  // GET; a missing key gives the empty text.
  void GetString(const std::string& key, std::string& value);
  // HGET; a missing key or field gives the empty text.
  void HashGetString(const std::string& key, const std::string& field, std::string& value);
  // HGET read as a boolean: "1" and "true" (any case) are true, anything
  // else (a missing field included) is false.
  void HashGetBool(const std::string& key, const std::string& field, bool& value);
  // HMGET: one text per field in the order of `fields`, "" for missing ones.
  void HashGetFields(const std::string& key, const std::vector<std::string>& fields,
                     std::vector<std::string>& values);
  // HGETALL.
  void HashGetAll(const std::string& key, std::map<std::string, std::string>& values);
  // ZCARD; 0 for a missing key.
  void SortedSetCount(const std::string& key, int64_t& count);
  // The member at `rank` (ascending score order, negative counts from the
  // end) and its score; "" and 0 when there is none.
  void SortedSetFirstWithScore(const std::string& key, int64_t rank, std::string& member,
                               double& score);
  // ZRANGE start stop (negative ranks count from the end).
  void SortedSetRangeByRank(const std::string& key, int64_t start, int64_t stop,
                            std::vector<std::string>& members);
  // ZRANGEBYSCORE min max LIMIT offset count; a negative count means no limit.
  void SortedSetRangeByScore(const std::string& key, const Bounds& bounds, int64_t offset,
                             int64_t count, std::vector<std::string>& members);

private:
  friend class Helpers;

  // SET key value NX EX seconds; `set` tells whether the key was written.
  void SetIfAbsent(const std::string& key, const std::string& value, uint32_t seconds, bool& set);
  // Deletes the key only while it holds `value`; `deleted` tells whether it did.
  void DeleteIfEquals(const std::string& key, const std::string& value, bool& deleted);

  // A command is written in wire form as it is queued: its argument count,
  // then each argument with its length.
  void BeginCommand(size_t argumentCount);
  void AddArgument(const std::string& argument);
  void AddArgument(int64_t number);
  void Enqueue(std::unique_ptr<PendingReply> reply);

  bool Transmit();
  bool ReadReplies();
  void Discard();

  std::shared_ptr<Pool> m_pool;
  ContextPtr m_context;
  bool m_atomic = false;
  std::string m_output;  // the queued commands, already in wire form
  std::vector<std::unique_ptr<PendingReply>> m_pending;
};

}  // namespace CppRedis
