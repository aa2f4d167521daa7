/*
 * Supplies the factory whose address also identifies the plain message class.
 */
#include "core/window/message.h"

namespace QM50 {

TMessage* TMessage::Create() { return new TMessage(); }

}  // namespace QM50
