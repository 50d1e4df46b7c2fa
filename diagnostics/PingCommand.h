#pragma once

#include "IdIcmpReply.h"

class CommandHost;
class TComponent;

// The Ping command behind the Ping button and Tools > Ping: a host ping or a range scan,
// chosen by what the input box holds.
void PingBtnClick(CommandHost& host);

// The window's OnReply handler: the host-ping lines and counters, or the scan listing,
// chosen by the run state's ScanMode.
void ICMPReply(CommandHost& host, TComponent* ASender, const TReplyStatus& AReplyStatus);
