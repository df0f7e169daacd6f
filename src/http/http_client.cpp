#include "http/http_client.h"

namespace carve::http {

std::string requestBody::str() const {
  if (!pieces_) return text_;
  std::string whole;
  whole.reserve(pieces_->size());
  for (std::size_t i = 0; pieces_->piece(i, whole); ++i) {
  }
  return whole;
}

}  // namespace carve::http
