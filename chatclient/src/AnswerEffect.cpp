#include "AnswerEffect.h"

namespace ChatClient {

void CAnswerEffect::Take(const JSONObject& answer) {
  Effect effect;  // released once the lock is
  std::lock_guard<std::mutex> guard(m_lock);
  effect.swap(m_effect);
  if (effect) effect(answer);
}

void CAnswerEffect::Drop() {
  Effect dropped;  // released once the lock is
  std::lock_guard<std::mutex> guard(m_lock);
  dropped.swap(m_effect);
}

}  // namespace ChatClient
