#pragma once

class WindowControls;
struct WindowRunState;

// Options > AS Lookup Zones...: asks for the zones of the AS lookups as
// "ORIGIN,ORIGIN6,NAMES". Cancel changes nothing; a text that does not name three zones gets
// an error box and changes nothing.
void AsnZones1Click(WindowControls& window, WindowRunState& state);
