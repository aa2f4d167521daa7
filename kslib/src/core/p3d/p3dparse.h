#pragma once

#include <cstddef>

#include <google/protobuf/message_lite.h>

namespace QM50 {

// How deep embedded messages may nest in a P3D buffer (an effect's next-pass chain counts one
// level per pass). Deeper input fails to parse.
constexpr int kP3dNestingLimit = 64;

// Parses the size bytes at data as exactly one message (a whole .p3d file as a
// QmProtoBuf::P3dFile, or any other message of the schema): the message is cleared first, the
// buffer must end at a field boundary with nothing after the message, embedded messages may nest
// kP3dNestingLimit deep, and every required field of the message and of all its embedded
// messages must be present. Returns false otherwise; the message's contents are then
// unspecified. Writes no log line: the caller reports the failure.
bool ParseP3dMessage(google::protobuf::MessageLite& message, const void* data, size_t size);

}  // namespace QM50
