/*
 * Options-menu dialog that edits the three AS lookup zones kept in the trace options, proposing
 * the current ones joined by commas.
 */
#include "NetworkOptions.h"

#include <string>

#include "Clipper.h"
#include "WindowControls.h"
#include "WindowRunState.h"

void AsnZones1Click(WindowControls& window, WindowRunState& state) {
    AsnZones& zones = state.trace.asn.zones;
    std::string text = zones.origin + "," + zones.origin6 + "," + zones.names;
    if (!window.InputQuery(
            "AS Lookup Zones",
            "Zones for IPv4 origins, IPv6 origins and AS names, separated by commas:", text))
        return;
    // Surrounding blanks are trimmed before parsing; a rejected text only gets the error box.
    if (!ParseAsnZones(TrimSpaces(text), zones))
        window.ShowErrorBox("AS Lookup Zones",
                            "Enter three zones separated by commas, such as "
                            "origin.asn.cymru.com,origin6.asn.cymru.com,asn.cymru.com.");
}
