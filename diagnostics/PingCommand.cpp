#include "PingCommand.h"

#include "Exception.h"

// Filled in by the host ping and range scan work; until then the command says so.
void PingBtnClick(CommandHost&) { throw Exception("The Ping command is not available yet"); }

void ICMPReply(CommandHost&, TComponent*, const TReplyStatus&) {}
