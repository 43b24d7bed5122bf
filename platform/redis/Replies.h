// How each command's reply is checked and turned into its out-parameter.
// A reply is first read into a staged value; the out-parameter is written
// only when the whole batch succeeded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct redisReply;

namespace CppRedis {

struct PendingReply {
  virtual ~PendingReply() = default;
  // False when the reply is an error or not of the kind the command gives.
  virtual bool Stage(const redisReply& reply) = 0;
  virtual void Commit() = 0;
  // Commands with nothing to ask (HMGET of no fields) send nothing.
  virtual bool ExpectsReply() const { return true; }
};

bool ReadPositive(const redisReply& reply, bool& value);          // integer > 0
bool ReadInteger(const redisReply& reply, int64_t& value);
bool ReadText(const redisReply& reply, std::string& value);       // nil gives ""
bool ReadFlag(const redisReply& reply, bool& value);              // "1", "true"
bool ReadTexts(const redisReply& reply, std::vector<std::string>& values);
bool ReadTextMap(const redisReply& reply, std::map<std::string, std::string>& values);
bool ReadWritten(const redisReply& reply, bool& written);         // OK or nil

struct MemberAndScore {
  std::string member;
  double score = 0;
};
bool ReadMemberAndScore(const redisReply& reply, MemberAndScore& value);

template <class T, bool (*Read)(const redisReply&, T&)>
class Into : public PendingReply {
public:
  explicit Into(T& out) : m_out(out) {}
  bool Stage(const redisReply& reply) override { return Read(reply, m_staged); }
  void Commit() override { m_out = std::move(m_staged); }

private:
  T& m_out;
  T m_staged{};
};

class IntoMemberAndScore : public PendingReply {
public:
  IntoMemberAndScore(std::string& member, double& score) : m_member(member), m_score(score) {}
  bool Stage(const redisReply& reply) override { return ReadMemberAndScore(reply, m_staged); }
  void Commit() override {
    m_member = std::move(m_staged.member);
    m_score = m_staged.score;
  }

private:
  std::string& m_member;
  double& m_score;
  MemberAndScore m_staged;
};

// A result known without asking the server.
template <class T>
class Known : public PendingReply {
public:
  Known(T& out, T value) : m_out(out), m_value(std::move(value)) {}
  bool Stage(const redisReply&) override { return true; }
  void Commit() override { m_out = std::move(m_value); }
  bool ExpectsReply() const override { return false; }

private:
  T& m_out;
  T m_value;
};

}  // namespace CppRedis
