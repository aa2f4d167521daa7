#include "core/p3d/p3dparse.h"

#include <climits>
#include <cstdint>

#include <google/protobuf/io/coded_stream.h>

namespace QM50 {

bool ParseP3dMessage(google::protobuf::MessageLite& message, const void* data, size_t size) {
  // The stream counts in int: larger buffers cannot be one message.
  if (size > size_t(INT_MAX)) return false;
  if (size != 0 && !data) return false;
  static const uint8_t kEmpty = 0;
  google::protobuf::io::CodedInputStream input(data ? static_cast<const uint8_t*>(data) : &kEmpty,
                                               static_cast<int>(size));
  input.SetRecursionLimit(kP3dNestingLimit);
  // ParseFromCodedStream clears the message and checks the required fields; it stops early,
  // without failing, at a zero tag or a group end, which ConsumedEntireMessage refuses.
  return message.ParseFromCodedStream(&input) && input.ConsumedEntireMessage();
}

}  // namespace QM50
