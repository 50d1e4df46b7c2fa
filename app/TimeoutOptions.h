#pragma once

class WindowControls;
struct WindowRunState;

// The two timeout dialogs of the Options menu. Cancel changes nothing; a text that is not
// all digits is ignored without a word; the empty text and a number beyond the 32-bit
// range throw EConvertError, which ends the command and leaves every value as it was.

// Asks for the host ping timeout; after OK also puts it into the window's ICMP client.
void HostPingTimeout1Click(WindowControls& window, WindowRunState& state);

// Asks for the scan timeout; a range scan reads it when it starts.
void RangePingTimeout1Click(WindowControls& window, WindowRunState& state);
